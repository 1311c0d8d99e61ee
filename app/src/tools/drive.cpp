// app/src/tools/drive.cpp
#include "app/src/tools/drive.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <system_error>

#include "app/src/core/directories.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace fs = std::filesystem;

namespace {

// Finds, names, reads and writes the objects of the Drive folder, where a file's kind follows from
// the suffix of its name. One table of suffixes serves recognition, display names and kind words
// alike. drive_root seeds the starter files when needed and hands the folder to the walks; the
// loaders return a record with an optional error text, and the savers write through the platform's
// atomic write. Rules files are gathered by a background thread into one store guarded by a mutex,
// and drive_rules reads from that store without walking the folder. Further helpers split workflow
// commands into placeholders and build file names.
constexpr int kWalkDepth = 2;
constexpr std::size_t kRulesLimit = 8192;
// Added after the cut and not counted in the limit, so a cut text can reach 8192 + 18 = 8210
// bytes.
constexpr std::string_view kRulesCut = "\n[rules truncated]";
// The usual Linux limit for one file name, counted in bytes and not in characters.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kNameWords = 4;

struct KindRow {
    DriveKind kind;
    std::string_view suffix, word;
};
// No suffix here is the end of another, so the order of the rows does not matter; a new row must
// keep that true. Folder has no row, which is why its word and suffix come back empty.
constexpr std::array<KindRow, 5> kFileKinds = {{
    {DriveKind::Workflow, ".workflow.json", "workflow"},
    {DriveKind::Prompt, ".prompt.json", "prompt"},
    {DriveKind::Notebook, ".notebook.md", "notebook"},
    {DriveKind::Env, ".env.json", "env"},
    {DriveKind::Rules, ".rules.md", "rules"},
}};

// {file_name} and {url} are placeholders to workflow_arguments, while %(ext)s has no braces and
// stays plain text. The raw string ends at the first parenthesis directly followed by a quote, so
// the command must not contain that pair.
constexpr std::string_view kStarterCommand =
    R"(yt-dlp --extract-audio --audio-format m4a -o "{file_name}.%(ext)s" "{url}" && xdg-open .)";
constexpr std::string_view kStarterNotebook =
    "# Getting started with Notebooks\n"
    "\n"
    "Notebooks are rich text documents for spare notes you don't want to\n"
    "commit as code or markdown files.\n"
    "\n"
    "- Type text or Markdown\n"
    "- Press `/` to insert a block (headings, lists, code, dividers)\n"
    "- Use the \u270E toggle in the header to switch between editing and preview\n";

bool ends_with(std::string_view text, std::string_view end) {
    // The size test has to come first: for a text shorter than the ending the subtraction would
    // wrap round and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Letters and numbers of any script and the underscore are accepted. So "file_name" can be a
// placeholder, while "file-name" or a name with a space cannot.
bool is_name_char(UChar32 c) {
    if (c == '_') return true;
    if (u_isUAlphabetic(c)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_argument_name(std::string_view text) {
    if (text.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        // U8_NEXT moves `at` past the character and sets c below zero for malformed UTF-8, which
        // makes the whole name invalid.
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || !is_name_char(c)) return false;
    }
    return true;
}

// Follows symbolic links, so a link to a folder counts as a folder. The depth limit of the walks
// is what ends a cycle of such links. A path that cannot be examined counts as no folder.
bool is_dir(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Depth 0 is the folder first passed in, and folders are entered while depth is below 2:
// a/b/x.rules.md is found, a/b/c/x.rules.md is not. A folder whose own name ends in .rules.md is
// never collected as a file. An error ends the walk of that folder only and keeps what was found.
void walk_rules_files(const fs::path& folder, int depth, std::vector<fs::path>& out) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (depth < kWalkDepth && is_dir(path)) walk_rules_files(path, depth + 1, out);
        else if (!is_dir(path) && ends_with(path.filename().string(), ".rules.md")) out.push_back(path);
    }
}

// Why a Drive file could not be read, the reason first: the path is long
// and the editor names the file already (its path shows on hover).
std::string unreadable_text(const fs::path& path, const Failure& failure) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > platform::kMaxTextFileBytes) {
        // Rounded up, so a file slightly over the limit is not shown with the limit's own number:
        // 1048577 bytes plus 1048575 is 2097152, which shifts down to 2.
        const std::uintmax_t mib = (size + (1u << 20) - 1) >> 20;
        return "Too large to open: " + std::to_string(mib) + " MB, the limit is " +
               std::to_string(platform::kMaxTextFileBytes >> 20) + " MiB";
    }
    std::string reason = failure.detail;
    const std::string named = path.string() + ": ";
    // Cuts everything up to and including the path: for /d/a.md, "open /d/a.md: Permission denied"
    // becomes "Permission denied". A message without the path is kept whole.
    if (const std::size_t at = reason.find(named); at != std::string::npos) reason.erase(0, at + named.size());
    return "Could not read this file: " + reason;
}

template <typename T> LoadedObject<T> load_json_object(const fs::path& path, Result<T> (*parse)(std::string_view)) {
    Result<std::string> text = platform::read_file_text(path);
    if (!text) {
        // A missing file gives a default record and no error text, so a caller can tell an object
        // not written yet from one that exists but cannot be read.
        if (text.error().kind == ErrorKind::NotFound) return {};
        return {T{}, unreadable_text(path, text.error())};
    }
    Result<T> record = parse(*text);
    if (!record) return {T{}, "Could not read this file: " + record.error().detail};
    return {std::move(*record), std::nullopt};
}

} // namespace

// Runs on every drive_root call and returns at once when Personal exists, so starter files the
// user deleted stay deleted as long as that folder remains. A folder that cannot be examined is
// left alone too.
void seed_drive_if_missing(const fs::path& drive) {
    std::error_code error;
    // Keyed on Personal: the skills store keeps its own folder in the Drive
    // and may have made the Drive folder first.
    if (fs::exists(drive / kPersonalFolder, error) || error) return;
    const fs::path starters = drive / kPersonalFolder / "Starter workflows";
    // Makes the Drive, Personal and the starter folder in one call. It has to precede the
    // permission change, which needs the Drive to exist.
    fs::create_directories(starters, error);
    // The Drive may hold secrets (environment sets): only its owner reads it.
    fs::permissions(drive, fs::perms::owner_all, error);
    (void)records::write_workflow_json(
        starters / "Download youtube audio.workflow.json",
        records::Workflow{"Download youtube audio", "Download the audio of a YouTube video as m4a",
                          std::string(kStarterCommand)});
    (void)platform::write_file_atomic(drive / kPersonalFolder / "Getting started with Notebooks.notebook.md",
                                      kStarterNotebook);
}

fs::path drive_root() {
    const fs::path drive = core::data_dir() / "drive";
    seed_drive_if_missing(drive);
    return drive;
}

// The folder test comes first, so a folder named x.env.json is a Folder. For the rest only the
// name counts: a path not yet on disk still gets its kind.
std::optional<DriveKind> drive_object_kind(const fs::path& path) {
    if (is_dir(path)) return DriveKind::Folder;
    const std::string name = path.filename().string();
    for (const KindRow& row : kFileKinds)
        if (ends_with(name, row.suffix)) return row.kind;
    return std::nullopt;
}

std::string_view drive_kind_word(DriveKind kind) {
    for (const KindRow& row : kFileKinds)
        if (row.kind == kind) return row.word;
    return {};
}

std::string_view drive_kind_suffix(DriveKind kind) {
    for (const KindRow& row : kFileKinds)
        if (row.kind == kind) return row.suffix;
    return {};
}

std::string drive_display_name(const fs::path& path) {
    std::string name = core::lossy_utf8(path.filename().string());
    const std::optional<DriveKind> kind = drive_object_kind(path);
    // The suffix is plain ASCII, so replacing invalid bytes earlier in the name leaves it intact
    // and its length can simply be taken off: "Deploy.workflow.json" has 20 bytes, the suffix 14,
    // and "Deploy" remains.
    if (kind && *kind != DriveKind::Folder) name.resize(name.size() - drive_kind_suffix(*kind).size());
    return name;
}

// Needed besides drive_object_kind, which goes by the name alone: a named pipe with a known suffix
// has a kind as well, but opening it to read could block.
bool is_readable_drive_object(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string unreadable_object_text(const fs::path& path) {
    return "Cannot open \u201c" + drive_display_name(path) + "\u201d: it is not a regular file";
}

// Folders are descended into but get no entry of their own, and files of unknown kind are left
// out. The entries come in the order the file system lists them, not sorted.
void walk_drive_objects(const fs::path& folder, int depth, std::vector<DriveListEntry>& out) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::optional<DriveKind> kind = drive_object_kind(path);
        if (!kind) continue;
        if (*kind == DriveKind::Folder) {
            if (depth < kWalkDepth) walk_drive_objects(path, depth + 1, out);
            continue;
        }
        out.push_back({path, drive_display_name(path), std::string(drive_kind_word(*kind))});
    }
}

std::vector<DriveListEntry> list_drive_objects() {
    std::vector<DriveListEntry> out;
    walk_drive_objects(drive_root(), 0, out);
    return out;
}

std::string collect_rules_in(const fs::path& drive) {
    std::vector<fs::path> files;
    walk_rules_files(drive, 0, files);
    // fs::path compares component by component, each by its bytes.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const fs::path& file : files) {
        // Past the limit nothing more is sent, so nothing more is read.
        Result<std::string> body = platform::read_file_head(file, kRulesLimit);
        if (!body) continue;
        const std::string_view rules = platform::trim_ascii(*body);
        // Tested before the heading is written, so a blank file leaves no empty section.
        if (rules.empty()) continue;
        text += "## ";
        text += drive_display_name(file);
        text += '\n';
        text += rules;
        text += "\n\n";
        // Checked after a whole section has been added: with 8000 bytes so far and a section of
        // 500, the 8500 bytes are cut back to the limit, marked, and the later files are not read.
        // A text of exactly 8192 bytes stays uncut.
        if (text.size() > kRulesLimit) {
            text.resize(platform::utf8_head(text, kRulesLimit).size());
            text += kRulesCut;
            break;
        }
    }
    return text;
}

// Walks and reads the files on the calling thread, unlike drive_rules.
std::string collect_drive_rules() { return collect_rules_in(drive_root()); }

namespace {

// The newest collection's rules and the Drive they came from; leaked so a
// collection still running at exit finds it.
struct RulesStore {
    // Guards the four fields below; hold it for each read or write of them.
    std::mutex lock;
    // Empty until the first collection ends, so until then drive_rules finds no match and returns
    // an empty text.
    fs::path drive;
    std::string text;
    // True from the request that starts a thread until that thread finds no further request, which
    // keeps it to one collecting thread at a time.
    bool collecting = false;
    bool again = false;  // asked for while one ran: it runs once more
};
RulesStore& rules_store() {
    static auto* const store = new RulesStore;
    return *store;
}

} // namespace

// Starts no collection itself. The Drive is looked up before the lock is taken, which keeps that
// disk work outside it, and rules gathered from another Drive folder are not returned.
std::string drive_rules() {
    const fs::path drive = drive_root();
    RulesStore& store = rules_store();
    std::lock_guard guard(store.lock);
    return store.drive == drive ? store.text : std::string();
}

// Returns without waiting for the result. Requests made during a run are merged: three calls while
// one collection is working lead to one more round, not three.
void start_drive_rules_collection() {
    RulesStore& store = rules_store();
    {
        std::lock_guard guard(store.lock);
        if (store.collecting) {
            store.again = true;
            return;
        }
        store.collecting = true;
    }
    platform::spawn_detached(
        [&store] {
            for (;;) {
                // Looked up again in each round, so the text is always stored together with the
                // folder it was read from.
                const fs::path drive = drive_root();
                std::string text = collect_rules_in(drive);
                // Taken only after the files are read, so drive_rules does not wait for the disk.
                // It is released at the end of each round, before the next one reads.
                std::lock_guard guard(store.lock);
                store.drive = drive;
                store.text = std::move(text);
                // Reading `again` and clearing `collecting` happen under one lock. A request
                // therefore either sets `again` in time to be seen here or finds `collecting`
                // false and starts its own thread; none is lost between the two.
                if (!std::exchange(store.again, false)) {
                    store.collecting = false;
                    return;
                }
            }
        },
        "drive rules");
}


LoadedObject<records::Workflow> load_workflow_file(const fs::path& path) {
    return load_json_object<records::Workflow>(path, &records::workflow_from_json);
}

LoadedObject<records::PromptObj> load_prompt_file(const fs::path& path) {
    return load_json_object<records::PromptObj>(path, &records::prompt_from_json);
}

LoadedObject<records::EnvSet> load_env_set_file(const fs::path& path) {
    return load_json_object<records::EnvSet>(path, &records::env_set_from_json);
}

// A missing file gives an empty text and no error. Unlike the JSON loaders, a file with bad bytes
// still returns its text, with those bytes replaced, next to the error.
LoadedObject<std::string> load_text_file(const fs::path& path) {
    Result<std::string> text = platform::read_file_text(path);
    if (!text) {
        if (text.error().kind == ErrorKind::NotFound) return {};
        return {std::string{}, unreadable_text(path, text.error())};
    }
    // Editing would silently replace the bad bytes with U+FFFD on the next save.
    if (!platform::is_valid_utf8(*text)) return {core::lossy_utf8(*text), "This file is not valid UTF-8 text."};
    return {std::move(*text), std::nullopt};
}

// Each step divides and drops the remainder: 3599 gives "59 min", 7200 gives "2 hrs", 86400 gives
// "1 day" and 31535999 gives "52 weeks".
std::string format_edited_seconds(std::int64_t s) {
    const auto unit = [](std::int64_t n, std::string_view word) {
        return "edited " + std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s") + " ago";
    };
    // A modification time in the future gives a negative age and ends here as well.
    if (s < 60) return "edited just now";
    if (s < 3600) return "edited " + std::to_string(s / 60) + " min ago";
    if (s < 86400) return unit(s / 3600, "hr");
    if (s < 604800) return unit(s / 86400, "day");
    if (s < 31536000) return unit(s / 604800, "week");
    return "edited 1 year ago";
}

std::string format_edited_ago(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    // With no readable time the result is empty, not a made-up age.
    if (error) return {};
    const auto age = fs::file_time_type::clock::now() - modified;
    return format_edited_seconds(std::chrono::duration_cast<std::chrono::seconds>(age).count());
}

// Gives each name once, in order of first appearance: "{a} {b} {a}" yields a, b. The scan goes on
// after the closing brace even when the name is invalid, so "{a{b}" yields nothing. command_pieces
// steps through braces the same way, and the two must stay in agreement.
std::vector<std::string> workflow_arguments(std::string_view command) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = command.find('{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = command.find('}', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view name = command.substr(open + 1, close - open - 1);
        if (is_argument_name(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
        at = close + 1;
    }
    return names;
}

std::string spaced_caption(std::string_view text) {
    const std::string upper = platform::upper_unicode(text);
    std::string spaced;
    // Walks the upper-case text, not the argument, because upper-casing can change the number of
    // bytes.
    for (std::size_t at = 0; at < upper.size();) {
        const std::size_t next = platform::next_utf8_char(upper, at);
        spaced.append(upper, at, next - at).append("\u2009");
        at = next;
    }
    // Each character is followed by a thin space, U+2009, the last one too. The ASCII trim would
    // not remove it.
    return std::string(platform::trim_unicode_end(spaced));
}

// The pieces are views into the command, so its characters must outlive them. A placeholder's text
// leaves out the braces, and a repeated placeholder gets a piece each time.
std::vector<CommandPiece> command_pieces(std::string_view command) {
    std::vector<CommandPiece> pieces;
    // Joins neighbouring plain text by lengthening the last view. That works because plain runs
    // are added in order and touch each other in the command; after a placeholder a new piece
    // starts. In "{x} {1 2}!" the parts " ", "{1 2}" and "!" become one piece.
    const auto plain = [&](std::string_view text) {
        if (text.empty()) return;
        if (!pieces.empty() && !pieces.back().placeholder)
            pieces.back().text = std::string_view(pieces.back().text.data(), pieces.back().text.size() + text.size());
        else pieces.push_back({text, false});
    };
    std::size_t at = 0;
    while (at < command.size()) {
        const std::size_t open = command.find('{', at);
        if (open == std::string_view::npos) break;
        plain(command.substr(at, open - at));
        const std::size_t close = command.find('}', open + 1);
        if (close == std::string_view::npos) {
            // The text before the brace is already added, so going back to the brace makes the
            // unclosed rest plain text.
            at = open;
            break;
        }
        const std::string_view name = command.substr(open + 1, close - open - 1);
        if (is_argument_name(name)) pieces.push_back({name, true});
        else plain(command.substr(open, close - open + 1));
        at = close + 1;
    }
    plain(command.substr(std::min(at, command.size())));
    return pieces;
}

// `reserve` is the number of bytes the caller will append: for ".workflow.json" that is 14,
// leaving 255 - 14 = 241 for the stem. A blank title becomes "Untitled", and a slash is replaced
// because it would split the name into folders.
std::string safe_file_stem(std::string_view title, std::size_t reserve) {
    std::string stem(platform::trim_ascii(title));
    if (stem.empty()) stem = "Untitled";
    std::replace(stem.begin(), stem.end(), '/', '-');
    const std::size_t room = kMaxNameBytes > reserve ? kMaxNameBytes - reserve : 0;
    stem.resize(platform::utf8_head(stem, room).size());
    return stem;
}

// The number counts towards the reserved bytes, so a long title is shortened and the number is
// kept whole. A second "Notes" becomes "Notes 2". The links themselves are examined, so a dangling
// one counts as taken.
fs::path free_object_path(const fs::path& folder, std::string_view title, std::string_view suffix) {
    for (int n = 1;; ++n) {
        const std::string number = n == 1 ? "" : " " + std::to_string(n);
        const fs::path candidate = folder / (safe_file_stem(title, number.size() + suffix.size()) + number + std::string(suffix));
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
}

// The collection starts only after a successful write and runs in the background, so drive_rules
// may still return the earlier text for a moment.
Result<void> save_text(const fs::path& path, std::string_view text) {
    Result<void> written = platform::write_file_atomic(path, text);
    // A rules file edited here reaches the agent's next prompt.
    if (written && ends_with(path.filename().string(), ".rules.md")) start_drive_rules_collection();
    return written;
}

std::string workflow_name_for(std::string_view command) {
    std::string name;
    std::size_t words = 0;
    std::string_view rest = platform::trim_ascii(command);
    while (!rest.empty() && words < kNameWords) {
        std::size_t end = 0;
        while (end < rest.size() && !platform::is_ascii_space(rest[end])) ++end;
        if (!name.empty()) name += ' ';
        name.append(rest.substr(0, end));
        ++words;
        // Trimming again makes the rest start with a non-space character, so each round takes at
        // least one and the loop ends. Line breaks count as space too: "git  log\n--oneline -n 5"
        // gives "git log --oneline -n".
        rest = platform::trim_ascii(rest.substr(end));
    }
    return name;
}

Result<std::optional<fs::path>> save_block_as_workflow(std::string_view command, const fs::path& drive) {
    const std::string_view text = platform::trim_ascii(command);
    // A blank command is a success without a path, distinct from the failures below.
    if (text.empty()) return std::optional<fs::path>{};
    const fs::path folder = drive / kPersonalFolder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(ErrorKind::Io, "cannot create " + folder.string() + ": " + error.message());
    const std::string name = workflow_name_for(text);
    constexpr std::string_view suffix = ".workflow.json";
    // This is also the first name free_object_path tries. If the file is missing, the new workflow
    // gets this plain name; if it holds another command, the name gets a number.
    fs::path target = folder / (safe_file_stem(name, suffix.size()) + std::string(suffix));
    // The same command saved again replaces its own file, never another one.
    if (load_workflow_file(target).record.command != text) target = free_object_path(folder, name, suffix);
    const records::Workflow workflow{name, std::string(kSavedWorkflowDescription), std::string(text)};
    if (Result<void> written = records::write_workflow_json(target, workflow); !written)
        return fail(ErrorKind::Io, "cannot write " + target.string() + ": " + written.error().detail);
    return std::optional<fs::path>{target};
}

} // namespace qov::tools

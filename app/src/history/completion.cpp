// app/src/history/completion.cpp
#include "app/src/history/completion.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/src/channel.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::history {

namespace {

// Strips every leading and trailing c, paired or not; the result is a view into the caller's text,
// so that text must outlive it.
std::string_view trim_chars(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Byte offset just past the last Unicode white-space character; 0 without one.
std::size_t after_last_white_space(std::string_view text) {
    std::size_t after = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A space moves both offsets past itself, any other character moves only at. In "git add
        // fo" the space at 7 leaves after at 8, where "fo" starts.
        if (const std::size_t space = platform::unicode_space_length(text, at)) after = at += space;
        else at = platform::next_utf8_char(text, at);
    }
    return after;
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// a user with only one of the two shells needs no special case.
std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// zsh writes bytes 0x83..0xA2 of a line as 0x83 then the byte XOR 0x20.
constexpr unsigned char kZshMeta = 0x83;
std::string unmetafy(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The length test keeps a lone 0x83 at the end of a line as it is instead of reading past
        // it. Example: the bytes 0x83 0xA3 become 0x83, as 0xA3 XOR 0x20 is 0x83.
        if (static_cast<unsigned char>(line[i]) == kZshMeta && i + 1 < line.size())
            out += static_cast<char>(static_cast<unsigned char>(line[++i]) ^ 0x20);
        else out += line[i];
    }
    return out;
}

// A lone "#" or "#12 fix" is not a stamp; "#123" is. Only bash text is tested for it.
bool is_time_stamp(std::string_view line) {
    return line.size() > 1 && line.front() == '#' &&
           std::all_of(line.begin() + 1, line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void append_lines(std::string_view text, bool zsh, std::vector<std::string>& lines) {
    for (std::string_view raw : platform::split_lines(text)) {
        const std::string restored = zsh ? unmetafy(raw) : std::string(raw);
        std::string_view line = restored;
        // Runs after unmetafy, because zsh's escaped bytes would make good UTF-8 text look broken.
        // Lines that are still not valid UTF-8 are dropped.
        if (!platform::is_valid_utf8(line) || (!zsh && is_time_stamp(line))) continue;
        // zsh's extended history puts ": start:elapsed;" before the command.
        if (zsh && line.size() >= 2 && line.starts_with(": ")) {
            // Cuts at the first semicolon only, so ": 12:0;ls; pwd" becomes "ls; pwd" and the
            // command keeps its own semicolons.
            if (std::size_t semicolon = line.find(';'); semicolon != std::string_view::npos)
                line.remove_prefix(semicolon + 1);
        }
        line = platform::trim_ascii(line);
        if (!line.empty()) lines.emplace_back(line);
    }
}

// Published once by the loading thread, never changed after; leaked so a
// load still running at exit finds it.
struct ShellHistory {
    std::once_flag started;
    std::atomic<const std::vector<std::string>*> lines{nullptr};
};
ShellHistory& shell_history_store() {
    static auto* const store = new ShellHistory;
    return *store;
}

// The candidate must be strictly longer, so an offer adds at least one byte to what is typed. The
// folder check comes last because it may go to the disk, and the prefix test rules out other lines
// first.
bool is_offered(std::string_view candidate, std::string_view line, const std::filesystem::path& cwd) {
    return candidate.size() > line.size() && candidate.starts_with(line) && accept_history_candidate(candidate, cwd);
}

// The typed line's last word as a path to complete: the folder to list and
// the start of a name in it.
struct PathQuery {
    std::size_t word_start = 0;
    std::string head;  // the word up to its last "/", as typed
    std::string typed;
    std::filesystem::path dir;
    bool directories_only = false;
};

std::optional<PathQuery> path_query(const std::filesystem::path& cwd, std::string_view line, bool directories_only) {
    if (line.empty()) return std::nullopt;
    const std::size_t word_start = after_last_white_space(line);
    const std::string_view word = line.substr(word_start);
    // An empty word (a line ending in a space), an option or a word with a quote is not completed
    // as a path; no quotes are undone here, so the word would not match the names on disk.
    if (word.empty() || word.starts_with('-') || word.find_first_of("\"'") != std::string_view::npos)
        return std::nullopt;
    const std::size_t slash = word.rfind('/');
    const std::string_view head = slash == std::string_view::npos ? std::string_view() : word.substr(0, slash + 1);
    const std::filesystem::path dir = head.empty() ? cwd : resolve_typed_path(head, cwd);
    // For "cat src/ma" this holds word_start 4, head "src/", typed "ma" and the folder src under
    // cwd. The head is kept as typed, so a "~/" stays "~/" in the completed line.
    return PathQuery{word_start, std::string(head), std::string(word.substr(head.size())), dir, directories_only};
}

// The first name of the folder by the completion's order (folders first,
// then by lower-case name) that starts with `typed`; hidden names only when
// asked for. Reads at most kMaxListedEntries entries.
struct PathMatch {
    std::string name;
    bool is_dir = false;
};
std::optional<PathMatch> first_path_match(const std::filesystem::path& dir, std::string_view typed, bool directories_only) {
    std::optional<PathMatch> best;
    std::string best_key;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    if (error) return std::nullopt;
    std::size_t read = 0;
    for (auto it = entries; it != std::filesystem::directory_iterator() && read < kMaxListedEntries; it.increment(error), ++read) {
        if (error) break;
        std::string name = it->path().filename().string();
        // Names first: only the matches are asked of the disk.
        if (!name.starts_with(typed) || (name.starts_with('.') && !typed.starts_with('.'))) continue;
        // A failed check counts as "not a folder", so an entry that vanishes meanwhile does not
        // end the listing.
        std::error_code ignored;
        const bool is_dir = it->is_directory(ignored);
        if (directories_only && !is_dir) continue;
        if (best && best->is_dir && !is_dir) continue;
        std::string key = platform::lower_unicode(name);
        // Compares keys only within one kind; a folder replaces a file whatever their names. With
        // "a", entries read as "a.txt", "assets", "app" make each the best in turn if the last two
        // are folders, and "app" wins.
        if (best && best->is_dir == is_dir && !(key < best_key)) continue;
        best = PathMatch{std::move(name), is_dir};
        best_key = std::move(key);
    }
    return best;
}

std::optional<std::string> compose_path(std::string_view line, const PathQuery& query, const std::optional<PathMatch>& match) {
    if (!match) return std::nullopt;
    std::string completed = std::string(line.substr(0, query.word_start)) + query.head + match->name;
    if (match->is_dir) completed += '/';
    // A file name already typed in full adds nothing and gives no answer, while "cd src" still
    // gains its slash and becomes "cd src/".
    if (completed.size() > line.size() && completed.starts_with(line)) return completed;
    return std::nullopt;
}

// The UI thread's folder listings: each (folder, start of name, folders
// only) is listed on a worker, one at a time, and its answer kept for a few
// seconds, so a file made since shows soon; until an answer is in, paths
// complete to nothing.
constexpr std::chrono::seconds kListingFresh{5};
// Holds the folder and not the typed line, so "cat src/ma" and "less src/ma" share one listing.
// The defaulted comparison supplies both the map's order and the equality test against
// running_key.
struct ListingKey {
    std::string dir;
    std::string typed;
    bool directories_only = false;
    auto operator<=>(const ListingKey&) const = default;
};
struct ListingDone {
    ListingKey key;
    std::optional<PathMatch> match;
};
struct KeptListing {
    std::optional<PathMatch> match;
    std::chrono::steady_clock::time_point listed;
};
// The keys in done and order must stay the same set, or the cap would evict the wrong entries. At
// most one listing runs, and wanted holds one key, so a newer request replaces an older one still
// waiting.
struct PathListings {
    std::map<ListingKey, KeptListing> done;
    std::deque<ListingKey> order;  // oldest first, for the cap
    std::optional<platform::Receiver<ListingDone>> running;
    std::optional<ListingKey> running_key;
    std::optional<ListingKey> wanted;  // asked while another ran
};
// One per thread, so it needs no lock; the worker gets its own copy of the key and answers through
// the channel.
thread_local PathListings path_listings;

void start_listing(PathListings& listings, ListingKey key) {
    auto [tx, rx] = platform::make_channel<ListingDone>();
    listings.running = std::move(rx);
    // Copied before the key is moved into the worker's lambda below.
    listings.running_key = key;
    platform::spawn_detached(
        [tx = std::move(tx), key = std::move(key)]() mutable {
            std::optional<PathMatch> match = first_path_match(key.dir, key.typed, key.directories_only);
            tx.send(ListingDone{std::move(key), std::move(match)});
        },
        "path listing");
}

bool is_fresh(const PathListings& listings, const ListingKey& key) {
    const auto found = listings.done.find(key);
    return found != listings.done.end() && std::chrono::steady_clock::now() - found->second.listed < kListingFresh;
}

void take_listing(PathListings& listings) {
    if (!listings.running) return;
    platform::RecvResult<ListingDone> got = listings.running->try_recv();
    // Empty means the worker is still busy. Any other status ends the run, with or without an
    // answer, so running is cleared and the next listing can start.
    if (got.status == platform::RecvStatus::Empty) return;
    listings.running.reset();
    listings.running_key.reset();
    if (got) {
        const KeptListing kept{std::move(got->match), std::chrono::steady_clock::now()};
        // A key listed again gets a new answer and time but keeps its old place in order; pushing
        // it twice would let the cap erase it while a second entry remained.
        if (auto [at, added] = listings.done.insert_or_assign(got->key, kept); added) listings.order.push_back(at->first);
        while (listings.order.size() > kMaxKeptListings) {
            listings.done.erase(listings.order.front());
            listings.order.pop_front();
        }
    }
    if (std::optional<ListingKey> next = std::exchange(listings.wanted, std::nullopt); next && !is_fresh(listings, *next))
        start_listing(listings, std::move(*next));
}

std::optional<std::string> listed_path(std::string_view line, const std::filesystem::path& cwd, bool directories_only) {
    const std::optional<PathQuery> query = path_query(cwd, line, directories_only);
    if (!query) return std::nullopt;
    PathListings& listings = path_listings;
    take_listing(listings);
    ListingKey key{query->dir.string(), query->typed, directories_only};
    // Looked up after take_listing, which may erase entries. Starting a listing below leaves done
    // alone, so this iterator stays valid until its use.
    const auto found = listings.done.find(key);
    if (!is_fresh(listings, key) && listings.running_key != key) {
        if (!listings.running) start_listing(listings, key);
        else listings.wanted = key;
    }
    // A kept answer shows while a newer listing runs.
    if (found != listings.done.end()) return compose_path(line, *query, found->second.match);
    return std::nullopt;
}

// Trims only the start, so "cd " with nothing after it still counts.
bool is_cd(std::string_view line) { return platform::trim_ascii_start(line).starts_with("cd "); }

// The history's answer for the last (input, folder), kept while the shell
// history is as it was; a path's answer comes from the listings.
struct CachedSuggestion {
    std::string input;
    std::string dir;
    bool shell_history_loaded = false;
    std::optional<std::string> result;
};

thread_local std::optional<CachedSuggestion> completion_cache;

std::string dir_text(const std::filesystem::path& cwd) { return cwd.string(); }

bool cache_answers(std::string_view input, const std::string& dir) {
    return completion_cache && completion_cache->input == input && completion_cache->dir == dir &&
           completion_cache->shell_history_loaded == shell_history_loaded();
}

// Call only when completion_cache holds the answer for this input and folder, as it is read
// without a test. A history answer wins; without one the path is asked again on each call, so a
// listing that has just finished shows up.
std::optional<std::string> answer_from_cache(std::string_view input, const std::filesystem::path& cwd) {
    if (completion_cache->result) return completion_cache->result;
    const std::size_t feed = input.rfind('\n');
    const std::string_view prefix = feed == std::string_view::npos ? std::string_view() : input.substr(0, feed + 1);
    const std::string_view line = input.substr(prefix.size());
    if (std::optional<std::string> path = listed_path(line, cwd, is_cd(line))) return std::string(prefix) + *path;
    return std::nullopt;
}

std::optional<std::string> cached_completion(std::string_view input, const std::filesystem::path& cwd,
                                             std::span<const std::string> candidates) {
    if (platform::trim_ascii(input).empty()) return std::nullopt;
    const std::string dir = dir_text(cwd);
    if (!cache_answers(input, dir)) {
        // Read before the lines are fetched: if the load ends in between, the entry is marked as
        // not loaded and the next call computes it again.
        const bool loaded = shell_history_loaded();
        // Skips paths so that no folder is listed on this thread. A missing result is cached too.
        std::optional<std::string> result = complete_input(input, candidates, shell_history(), cwd, PathSource::Skip);
        completion_cache = CachedSuggestion{std::string(input), dir, loaded, std::move(result)};
    }
    return answer_from_cache(input, cwd);
}

} // namespace

// HOME wins over USERPROFILE, the Windows variable; with neither set the path is empty.
std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME")) return home;
    if (const char* profile = std::getenv("USERPROFILE")) return profile;
    return {};
}

std::vector<std::string> parse_shell_history(std::string_view zsh_text, std::string_view bash_text) {
    std::vector<std::string> lines;
    append_lines(zsh_text, true, lines);
    append_lines(bash_text, false, lines);
    // Both files are oldest first, so this puts the newest in front, with bash before zsh: zsh a,
    // b and bash c, d become d, c, b, a. The first copy of a repeated line, kept below, is then
    // its latest use.
    std::reverse(lines.begin(), lines.end());
    // Views into lines, which must not change while this set is in use.
    std::set<std::string_view> seen;
    std::vector<std::string> unique;
    for (const std::string& line : lines) {
        if (unique.size() == kShellHistoryLines) break;
        if (seen.insert(line).second) unique.push_back(line);
    }
    return unique;
}

void start_shell_history_load(const std::filesystem::path& home) {
    ShellHistory& store = shell_history_store();
    // Only the first call starts a load; a later one with another home does nothing. The worker
    // copies home, since the caller's path may be gone by then.
    std::call_once(store.started, [&] {
        platform::spawn_detached([home, &store] {
            auto* lines = new std::vector<std::string>(
                parse_shell_history(read_whole(home / ".zsh_history"), read_whole(home / ".bash_history")));
            // The release pairs with the acquire loads below: a thread that sees the pointer also
            // sees the finished vector. It is stored even when empty, so missing files still count
            // as loaded.
            store.lines.store(lines, std::memory_order_release);
        }, "shell history");
    });
}

bool shell_history_loaded() { return shell_history_store().lines.load(std::memory_order_acquire) != nullptr; }

const std::vector<std::string>& shell_history() {
    static const auto* const none = new std::vector<std::string>;
    const std::vector<std::string>* lines = shell_history_store().lines.load(std::memory_order_acquire);
    return lines ? *lines : *none;
}

// Only "~" and a leading "~/" mean the home folder; "~name/x" is taken as a relative path under
// cwd.
std::filesystem::path resolve_typed_path(std::string_view typed, const std::filesystem::path& cwd) {
    if (typed == "~") return home_dir();
    if (typed.starts_with("~/")) return home_dir() / std::filesystem::path(std::string(typed.substr(2)));
    std::filesystem::path path{std::string(typed)};
    return path.is_absolute() ? path : cwd / path;
}

bool accept_history_candidate(std::string_view line, const std::filesystem::path& cwd) {
    line = platform::trim_ascii(line);
    if (!line.starts_with("cd ")) return true;
    std::string_view rest = line.substr(3);
    // A compound line is accepted unchecked, as its text after "cd " is more than a folder name.
    if (rest.find("&&") != std::string_view::npos || rest.find_first_of(";|") != std::string_view::npos) return true;
    // Quotes go before the trailing slashes, so "cd 'src/'" is checked as src. "cd /" is left
    // empty and accepted by the next test.
    rest = trim_chars(trim_chars(platform::trim_ascii(rest), '"'), '\'');
    while (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.empty() || rest == "-" || rest == "~") return true;
    std::error_code ignored;
    return std::filesystem::is_directory(resolve_typed_path(rest, cwd), ignored);
}

// Reads the folder on the calling thread and may block; listed_path is the way that does not wait.
std::optional<std::string> complete_path(const std::filesystem::path& cwd, std::string_view line,
                                         bool directories_only) {
    const std::optional<PathQuery> query = path_query(cwd, line, directories_only);
    if (!query) return std::nullopt;
    return compose_path(line, *query, first_path_match(query->dir, query->typed, directories_only));
}

// Also collects a finished listing and may start the waiting one, so it can stay true over two
// listings. Call it on the thread that asks for completions, as the listings are per thread.
bool path_completion_pending() {
    take_listing(path_listings);
    return path_listings.running.has_value();
}

std::optional<std::string> complete_input(std::string_view input, std::span<const std::string> candidates,
                                          std::span<const std::string> shell_lines, const std::filesystem::path& cwd,
                                          PathSource paths) {
    // Only the last line is completed and the earlier ones are put back in front. For "make", a
    // line feed and "git st", feed is 4, the prefix is 5 bytes and line is "git st".
    const std::size_t feed = input.rfind('\n');
    const std::string_view prefix = feed == std::string_view::npos ? std::string_view() : input.substr(0, feed + 1);
    const std::string_view line = input.substr(prefix.size());
    if (platform::trim_ascii(line).empty()) return std::nullopt;
    // Candidates are searched from the back and shell_lines from the front, so the first must be
    // newest last and the second newest first. A candidate beats a shell line, and both beat a
    // path.
    for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate)
        if (is_offered(*candidate, line, cwd)) return std::string(prefix) + *candidate;
    for (const std::string& remembered : shell_lines)
        if (is_offered(remembered, line, cwd)) return std::string(prefix) + remembered;
    if (paths == PathSource::Skip) return std::nullopt;
    if (std::optional<std::string> path = complete_path(cwd, line, is_cd(line))) return std::string(prefix) + *path;
    return std::nullopt;
}

std::optional<std::string> suggest_prompt_completion(std::string_view input, std::span<const shell::Block> blocks,
                                                     const std::filesystem::path& cwd) {
    if (platform::trim_ascii(input).empty()) return std::nullopt;
    // Tested before the commands are copied out of the blocks, so asking again for unchanged input
    // does not copy them.
    if (cache_answers(input, dir_text(cwd))) return answer_from_cache(input, cwd);
    std::vector<std::string> commands;
    commands.reserve(blocks.size());
    for (const shell::Block& block : blocks) commands.push_back(block.command);
    return cached_completion(input, cwd, commands);
}

std::optional<std::string> suggest_agent_completion(std::string_view input, std::span<const std::string> prompts,
                                                    const std::filesystem::path& cwd) {
    return cached_completion(input, cwd, prompts);
}

} // namespace qov::history

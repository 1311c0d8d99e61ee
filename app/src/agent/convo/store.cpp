// app/src/agent/convo/store.cpp
#include "app/src/agent/convo/store.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/src/agent/convo/conversation_head.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::convo {
namespace fs = std::filesystem;
namespace {

// Compared in whole seconds by older_than, as is the age of the counts below.
constexpr std::chrono::seconds kListMaxAge{15};
constexpr std::chrono::seconds kCountsMaxAge{10};
constexpr std::size_t kTitleChars = 48;
constexpr std::string_view kLocalFolder = "local";
constexpr std::string_view kRemovedFile = "removed_conversations.json";
constexpr std::string_view kTempPrefix = ".tmp-";
// A save takes well under this: an older temporary file is what a killed
// save left behind, and an older empty claim a turn killed before its
// first save.
constexpr auto kStaleTempAge = std::chrono::minutes(10);
// Every prompt and answer is in these: readable by the user alone.
constexpr mode_t kPrivateFileMode = 0600;
// The small files beside the conversations use this; the conversations themselves go through
// write_file_with, which sets the same private access by mode.
const platform::AtomicWriteOptions kPrivateWrite{.access = platform::FileAccess::OwnerOnly,
                                                 .parents = platform::ParentFolders::Create};

// A value and the mutex that guards it: `value` is read and changed only while `mutex` is held.
// The mutex is not recursive, so a function holding it must not call another that takes the same
// one.
template <class T>
struct Locked {
    std::mutex mutex;
    T value{};
};

// Hooks are copied out under the mutex and called after it is released, so that a hook may itself
// call functions here that take this lock.
struct Hooks {
    std::mutex mutex;
    StoreHooks store;
    SyncHooks sync;
};
Hooks& hooks() {
    static auto* h = new Hooks;  // leaked, as are the caches: workers may use them during exit
    return *h;
}

// Not computed, or computed as none or an id.
using AccountCache = std::optional<std::optional<std::string>>;
// The outer level tells "not looked up yet" from a known answer, and the inner one a signed-out
// state from an id. Without the outer level a signed-out program would read the session files at
// each question.
Locked<AccountCache>& account_cache() {
    static auto* cache = new Locked<AccountCache>;
    return *cache;
}

// The list the callers see, and the state of the one worker that renews it. `entries` may be old
// or empty while `refreshing` is set; callers get them as they are and do not wait.
struct ListCache {
    std::vector<ConversationEntry> entries;
    std::optional<platform::SteadyTime> loaded_at;
    bool refreshing = false;
    // Asks for a new scan before the entries reach their maximum age. It is cleared when a scan
    // starts, so a change noted during the scan leads to another one.
    bool changed = false;
    // Grows with every invalidation; a scan started before one is dropped, so
    // an account's list never shows after a switch.
    std::uint64_t generation = 0;
    std::size_t unreadable = 0;  // files the last scan could not read
    // The number last given out by take_unreadable_conversations_report, so that the same number
    // is not told twice.
    std::size_t told_unreadable = 0;
};
Locked<ListCache>& list_cache() {
    static auto* cache = new Locked<ListCache>;
    return *cache;
}

// What the last scans read of each file, with the size and change time it
// had: a scan reads again only what changed since, so a folder of large
// conversations is parsed once, not every 15 s.
struct ReadFile {
    std::uintmax_t size = 0;
    fs::file_time_type written{};
    std::optional<ConversationEntry> row;  // none for a file the list shows no row for
    // Kept beside the row because ownership is judged at each scan: the account can change while
    // the file does not.
    std::string owner_uid;
    bool is_unreadable = false;
};
Locked<std::map<fs::path, ReadFile>>& read_files() {
    static auto* files = new Locked<std::map<fs::path, ReadFile>>;
    return *files;
}

struct CountsCache {
    ConversationCounts counts;
    std::optional<platform::SteadyTime> computed_at;
    // Lets a count that began before an invalidation see that its result is out of date.
    std::uint64_t generation = 0;  // rises with each invalidation
    bool counting = false;         // a worker counts
};
Locked<CountsCache>& counts_cache() {
    static auto* cache = new Locked<CountsCache>;
    return *cache;
}

using LastCache = std::optional<std::optional<fs::path>>;
// As with the account, the outer level means "not read yet" and the inner one "read, and there is
// none".
Locked<LastCache>& last_cache() {
    static auto* cache = new Locked<LastCache>;
    return *cache;
}

// Held from reading a removed-ids file to writing it back. Two threads that each read, add and
// write without it would lose one of the additions.
std::mutex& removed_file_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes the hooks' mutex, also while a caller holds a cache's mutex. The order is therefore cache
// first, hooks second, and nothing may take a cache's mutex while holding the hooks'.
platform::SteadyTime now() {
    const platform::Clock* clock = nullptr;
    {
        std::lock_guard lock(hooks().mutex);
        clock = hooks().store.clock;
    }
    return (clock ? *clock : platform::steady_clock()).now();
}

// The difference is cut to whole seconds before it is compared: with an age of 15, 14.9 s counts
// as 14 and is not old yet, while 15.0 s is.
bool older_than(platform::SteadyTime since, std::chrono::seconds age) {
    return std::chrono::duration_cast<std::chrono::seconds>(now() - since) >= age;
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as a taken name. When the status cannot be read the answer is false.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::optional<std::string> read_text(const fs::path& path) {
    Result<std::string> bytes = platform::read_file_text(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Account ids become folder names, so only lower-case hex digits of the exact length pass. Text
// with a slash or dots is refused here and cannot lead to another folder.
bool is_hex_id(std::string_view id) {
    return id.size() == kAccountIdDigits &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The leading seconds of a "{secs}-{slug}.json" name, when they are a
// non-zero number.
std::optional<std::uint64_t> seconds_in_name(const fs::path& file) {
    const std::string stem = file.stem().string();
    // "1700000000-fix-build" gives "1700000000". A stem without "-" is taken whole, because find
    // then returns npos and substr runs to the end.
    std::string_view digits = std::string_view(stem).substr(0, stem.find('-'));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits comes back as an error and gives none, as does zero, which
    // the records use for "no time".
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
    return value;
}

WallTime from_epoch(std::uint64_t secs) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(secs)));
}

WallTime last_write_time(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_time_type written = entry.last_write_time(error);
    // The epoch puts a file of unknown time behind the dated ones, since the list is sorted newest
    // first.
    if (error) return WallTime{};
    return std::chrono::time_point_cast<WallTime::duration>(fs::file_time_type::clock::to_sys(written));
}

// Takes the error number as an argument because cleanup calls made before the message is built may
// change errno.
Failure io_failure(std::string_view what, const fs::path& path, int error) {
    return fail(ErrorKind::Io, std::string(what) + " " + path.string() + ": " + std::generic_category().message(error));
}

std::vector<ConversationEntry> scan_counting_unreadable(std::size_t& unreadable);

// A scan that an invalidation overtook (the account became known while the
// signed-out folder was read) scans again at once: waiting for the next
// call would leave the list empty until something else repaints.
void conversation_list_thread(std::uint64_t generation) {
    for (;;) {
        std::size_t unreadable = 0;
        std::vector<ConversationEntry> entries = scan_counting_unreadable(unreadable);
        Locked<ListCache>& cache = list_cache();
        std::lock_guard lock(cache.mutex);
        // The comparison and the store below happen under one lock, so no invalidation can come
        // between them. `refreshing` stays set during the repeat, which keeps list_conversations
        // from starting a second worker.
        if (cache.value.generation != generation) {
            generation = cache.value.generation;
            // The repeated scan starts after the change and so covers it.
            cache.value.changed = false;
            continue;
        }
        cache.value.refreshing = false;
        cache.value.entries = std::move(entries);
        cache.value.unreadable = unreadable;
        cache.value.loaded_at = now();
        break;
    }
    // Called only after the cache's lock is released: the hook may ask for the list at once and
    // then gets the new entries.
    std::function<void()> scanned;
    {
        std::lock_guard lock(hooks().mutex);
        scanned = hooks().store.list_scanned;
    }
    if (scanned) scanned();
}

// A file that is missing, unreadable or not an array gives an empty list, and elements that are
// not strings are passed over.
std::vector<std::string> read_removed_ids(const fs::path& file) {
    std::vector<std::string> ids;
    const std::optional<std::string> text = read_text(file);
    if (!text) return ids;
    const nlohmann::json value = platform::parse_json_bounded(*text);
    if (!value.is_array()) return ids;
    for (const nlohmann::json& id : value)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

// Callers hold removed_file_mutex() since they read the list. An empty list removes the file,
// which lets forget_removed_conversation stop early at the next save.
void write_removed_ids(const fs::path& file, const std::vector<std::string>& ids) {
    std::error_code error;
    if (ids.empty()) {
        fs::remove(file, error);
        return;
    }
    (void)platform::write_file_atomic(file, nlohmann::json(ids).dump(2), kPrivateWrite);
}

} // namespace

void set_store_hooks(StoreHooks store) {
    std::lock_guard lock(hooks().mutex);
    hooks().store = std::move(store);
}

// Without a hook the data lies in the working directory. The hook runs unlocked, because it may do
// the one-time migration, which calls back into this store.
fs::path store_data_dir() {
    std::function<fs::path()> data_dir;
    {
        std::lock_guard lock(hooks().mutex);
        data_dir = hooks().store.data_dir;
    }
    return data_dir ? data_dir() : fs::path(".");
}

void set_sync_hooks(SyncHooks sync) {
    std::lock_guard lock(hooks().mutex);
    hooks().sync = std::move(sync);
}

namespace {
// Returns a copy, so that the callers below run the hook without the lock. An unset hook makes
// them do nothing.
SyncHooks sync_hooks() {
    std::lock_guard lock(hooks().mutex);
    return hooks().sync;
}
} // namespace

void request_full_sync() {
    if (auto hook = sync_hooks().request_full_sync) hook();
}

void reset_conversation_sync() {
    if (auto hook = sync_hooks().reset_conversation_sync) hook();
}

void queue_conversation_upload(const fs::path& file) {
    if (auto hook = sync_hooks().queue_conversation_upload) hook(file);
}

// Outer blanks and letter case are taken away before hashing, so the same e-mail typed differently
// leads to the same folder.
std::string account_id_from_email(std::string_view email) {
    return agent::text::sha256_hex(platform::lower_unicode(platform::trim_unicode(email))).substr(0, kAccountIdDigits);
}

// None and any malformed id both give "local", the folder of the signed-out state.
std::string account_folder_name(const std::optional<std::string>& account_id) {
    return account_id && is_hex_id(*account_id) ? *account_id : std::string(kLocalFolder);
}

namespace {
// A token from QOV_TOKEN is not the stored session: its account comes from
// its profile, never from the stored e-mail.
bool token_from_environment() {
    const char* value = std::getenv("QOV_TOKEN");
    // A value that is blank or not valid UTF-8 counts as not set.
    return value && platform::is_valid_utf8(value) && !platform::trim_unicode(value).empty();
}
} // namespace

std::optional<std::string> stored_account_id(const fs::path& data_dir) {
    // Only the token file's presence matters here, not its content. Both it and a non-blank e-mail
    // are needed for an id.
    if (!entry_exists(data_dir / "auth_token") || token_from_environment()) return std::nullopt;
    const std::optional<std::string> email = read_text(data_dir / "auth_email");
    if (!email || platform::trim_unicode(*email).empty()) return std::nullopt;
    return account_id_from_email(*email);
}

std::optional<std::string> current_account_id() {
    // Resolved before locking: the first resolution may run the migration,
    // which takes the other caches' locks.
    const fs::path data = store_data_dir();
    Locked<AccountCache>& cache = account_cache();
    // The lock stays held during the first lookup, so threads that ask at the same time share one
    // reading of the session files. Later calls use the stored answer until set_current_account
    // replaces it.
    std::lock_guard lock(cache.mutex);
    if (!cache.value) cache.value = stored_account_id(data);
    return *cache.value;
}

void set_current_account(std::optional<std::string> account_id) {
    bool changed = false;
    {
        Locked<AccountCache>& cache = account_cache();
        std::lock_guard lock(cache.mutex);
        // A first call counts as a change even when it passes none, since nothing was known
        // before.
        changed = !cache.value || *cache.value != account_id;
        cache.value = std::move(account_id);
    }
    // The account's lock is released by now, and must be: cached_last_conversation holds the last
    // conversation's lock while it asks for the account, so taking the two in the opposite order
    // here could deadlock. The new id is in place before the caches are emptied, so a scan that
    // starts afterwards reads the new account's folder.
    if (!changed) return;
    invalidate_conversation_list();
    invalidate_conversation_counts();
    std::lock_guard lock(last_cache().mutex);
    // Back to "not read yet", so that the next question reads the new account's own file.
    last_cache().value.reset();
}

std::string current_owner_uid() { return current_account_id().value_or(""); }

// Worked out at each call and not stored: the path changes with the account, so a caller that
// needs one folder throughout must keep the result.
fs::path account_dir() { return store_data_dir() / "accounts" / account_folder_name(current_account_id()); }

namespace {

bool is_empty_claim(const fs::directory_entry& entry) {
    std::error_code error;
    // A claimed name is an empty regular file until its first save replaces it.
    return is_conversation_file_name(entry.path()) && entry.is_regular_file(error) && entry.file_size(error) == 0;
}

// Once per folder and process: what killed saves and turns left.
void remove_killed_save_leftovers(const fs::path& folder) {
    static auto* mutex = new std::mutex;
    static auto* swept = new std::set<fs::path>;
    {
        std::lock_guard lock(*mutex);
        // The folder is marked before it is swept, so a second thread returns at once, possibly
        // while the first is still sweeping.
        if (!swept->insert(folder).second) return;
    }
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!it->path().filename().string().starts_with(kTempPrefix) && !is_empty_claim(*it)) continue;
        std::error_code entry_error;
        const auto written = it->last_write_time(entry_error);
        // The age limit protects what is in use: the temporary file of a running save and a name
        // claimed moments ago are both younger than ten minutes. An entry whose time cannot be
        // read stays.
        if (!entry_error && now - written > kStaleTempAge) fs::remove(it->path(), entry_error);
    }
}

} // namespace

// Does more than name the folder: each call sees to the access of all three levels, outermost
// first, and the first call for a folder in this process also sweeps it. Use
// signed_out_conversations_dir for a path without these effects.
fs::path conversations_dir() {
    const fs::path accounts = store_data_dir() / "accounts";
    fs::path dir = account_dir() / "conversations";
    for (const fs::path& folder : {accounts, account_dir(), dir}) (void)platform::keep_folder_private(folder);
    remove_killed_save_leftovers(dir);
    return dir;
}

// Sweeps the folders of all accounts, where conversations_dir sweeps only the current one. Folders
// already swept in this process are passed over.
void tidy_conversation_folders(const fs::path& data_dir) {
    std::error_code error;
    for (fs::directory_iterator it(data_dir / "accounts", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code kind_error;
        if (it->is_directory(kind_error)) remove_killed_save_leftovers(it->path() / "conversations");
    }
}

fs::path signed_out_conversations_dir() {
    return store_data_dir() / "accounts" / std::string(kLocalFolder) / "conversations";
}

bool is_conversation_file_name(const fs::path& name) {
    const std::string text = name.filename().string();
    const std::size_t dot = text.rfind('.');
    // The last dot decides, and case matters: "a.b.json" passes, while "a.JSON" does not. Nor does
    // ".json", whose only dot is at 0 and leaves no stem.
    return dot != std::string::npos && dot > 0 && text.substr(dot + 1) == "json";
}

bool holds_conversation(const fs::directory_entry& entry) {
    std::error_code error;
    if (!is_conversation_file_name(entry.path()) || !entry.is_regular_file(error)) return false;
    const std::uintmax_t size = entry.file_size(error);
    // An empty file is a claimed name and not yet a conversation; counting it would announce
    // conversations that nobody can open.
    return !error && size > 0;
}

// The two error kinds let a caller tell a file that could not be read, or is over the size limit,
// from one that was read but does not parse.
Result<records::SavedConversation> read_saved_conversation(const fs::path& path) {
    Result<std::string> text = platform::read_file_text(path, kMaxConversationFileBytes);
    if (!text) return fail(ErrorKind::Io, "the file could not be read: " + text.error().detail);
    Result<records::SavedConversation> parsed = records::parse_saved_conversation(*text);
    if (!parsed) return fail(ErrorKind::Parse, "the file is damaged: " + parsed.error().detail);
    return parsed;
}

std::optional<records::SavedConversation> load_saved_conversation(const fs::path& path) {
    Result<records::SavedConversation> read = read_saved_conversation(path);
    if (!read) return std::nullopt;
    return std::move(*read);
}

namespace {

// Whether a write waits for the disk before the rename.
enum class Flush { Yes, No };

// What `write` writes goes to ".tmp-" + stem + a unique tail, is flushed, and
// the file is renamed over the target. `write` is false once a write failed.
Result<void> write_file_with(const fs::path& path, const std::function<bool(const platform::Fd& fd)>& write,
                             Flush flush = Flush::Yes) {
    const fs::path folder = path.parent_path();
    // In the target's own folder, because a rename replaces a file in one step only within one
    // file system.
    const fs::path temp = folder / (std::string(kTempPrefix) + path.stem().string() + platform::unique_temp_tail());
    // O_EXCL makes the open fail if the name exists, so two saves cannot write into the same
    // temporary file.
    platform::Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    if (!fd.is_open()) return io_failure("cannot create", temp, errno);
    bool written = write(fd);
    // Flushed before the rename: otherwise a power failure could leave the target's name on
    // content that had not reached the disk, with the old content gone.
    written = written && (flush == Flush::No || ::fsync(fd.get()) == 0);
    // Kept now, since the close that follows can set errno itself.
    const int write_error = errno;
    // The close comes first in the condition, so the descriptor is closed after a failed write
    // too. A failing close counts as a failed write, because some file systems report a full disk
    // only there.
    if (::close(fd.release()) != 0 || !written) {
        ::unlink(temp.c_str());
        return io_failure("cannot write", temp, written ? errno : write_error);
    }
    // Until this step the target is untouched, so a failure leaves the previous version whole, and
    // a reader sees either the old file or the new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return io_failure("cannot replace", path, error);
    }
    return {};
}

Result<void> write_file_pieces(const fs::path& path, std::initializer_list<std::string_view> pieces,
                               Flush flush = Flush::Yes) {
    return write_file_with(path, [&](const platform::Fd& fd) {
        for (std::string_view piece : pieces)
            if (!platform::write_all(fd, piece)) return false;
        return true;
    }, flush);
}

// The document goes to the file as it is serialised, never held whole.
Result<void> write_document_of(const fs::path& path, const records::SavedConversation& conversation) {
    return write_file_with(path, [&](const platform::Fd& fd) {
        bool written = true;
        write_conversation_document(conversation, [&](std::string_view piece) {
            // The serialiser cannot be stopped from here. After the first failed piece the rest
            // are dropped unwritten, and the flag carries the failure out.
            written = written && platform::write_all(fd, piece);
        });
        return written;
    });
}

} // namespace

Result<void> write_conversation_file(const fs::path& path, std::string_view bytes) {
    return write_file_pieces(path, {bytes});
}

// The head already holds the opening brace, hence the body without its own. This write does not
// wait for the disk: it returns sooner, but a power failure shortly after can still lose the file.
Result<void> write_first_conversation_file(const fs::path& path, const ConversationDocument& document) {
    return write_file_pieces(path, {document.head, document.body_rest()}, Flush::No);
}

Result<void> write_conversation_record(const fs::path& path, const records::SavedConversation& conversation) {
    return write_document_of(path, conversation);
}

// A saved conversation exists again, so its id leaves the list of removed ones, but only once the
// file is in place: a failed write must not cancel a removal. The list is the current account's,
// whatever folder `path` lies in.
Result<void> write_saved_conversation(const fs::path& path, const records::SavedConversation& conversation) {
    if (Result<void> written = write_document_of(path, conversation); !written) return written;
    forget_removed_conversation(path.stem().string());
    return {};
}


bool move_conversation_file(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // Enough within one file system, and it replaces an existing target. Across file systems it
    // fails, and the copy below takes over.
    fs::rename(from, to, error);
    if (!error) return true;
    const std::uintmax_t size = fs::file_size(from, error);
    if (error) return false;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) || error) return false;
    const std::uintmax_t copied = fs::file_size(to, error);
    // The source goes only when the copy is as long as it was: 5000 of 5000 bytes removes the
    // source, while 4096 of 5000 removes the copy and returns false.
    if (!error && copied == size) {
        fs::remove(from, error);
        return true;
    }
    fs::remove(to, error);
    return false;
}

// A folder that is missing or cannot be read counts as empty, and a reading error midway ends the
// count with what was found so far.
std::size_t count_conversation_files(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return 0;
    std::size_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (holds_conversation(*it)) ++count;
    }
    return count;
}

std::optional<std::size_t> count_signed_out_conversations() {
    // While signed out that folder is the current one, so there is nothing outside the account to
    // count.
    if (!current_account_id()) return std::nullopt;
    return count_conversation_files(signed_out_conversations_dir());
}

// Creates the file empty, and O_EXCL lets exactly one of several callers succeed, even across
// processes. Lists and counts pass over the empty file until the first save. After a failure errno
// tells free_conversation_stem why.
bool claim_conversation_file(const fs::path& file) {
    const int claimed = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (claimed < 0) return false;
    ::close(claimed);
    return true;
}

// Tries the stem as given, then with -2, -3 and so on: if "170-plan.json" exists, the result is
// "170-plan-2". `is_held` lets the caller rule out names that are in use without a file on disk.
std::string free_conversation_stem(const fs::path& folder, std::string_view stem,
                                   const std::function<bool(const fs::path& file)>& is_held) {
    for (int n = 1;; ++n) {
        std::string candidate(stem);
        if (n > 1) candidate += "-" + std::to_string(n);
        const fs::path file = folder / (candidate + ".json");
        if (entry_exists(file) || (is_held && is_held(file))) continue;
        // Another instance may pick the same stem in the same second: the
        // one that creates the file first has it.
        if (!claim_conversation_file(file) && errno == EEXIST) continue;
        return candidate;
    }
}

namespace {

// The row of a file that parses, whoever owns it.
ConversationEntry row_of(const fs::directory_entry& entry, ListedFields fields) {
    ConversationEntry row;
    row.path = entry.path();
    row.title = std::move(fields.title);
    row.cwd = std::move(fields.cwd);
    row.source = fields.source;
    // The best time available is taken, with zero meaning absent: the last update, then the
    // creation, then the seconds in the file's name, and last the file's own change time. Copying
    // a file therefore does not move it up the list while its record holds a time.
    if (fields.updated_at != 0) row.updated = from_epoch(fields.updated_at);
    else if (fields.created_epoch != 0) row.updated = from_epoch(fields.created_epoch);
    else if (std::optional<std::uint64_t> secs = seconds_in_name(entry.path())) row.updated = from_epoch(*secs);
    else row.updated = last_write_time(entry);
    row.model = std::move(fields.sums.model);
    row.first_prompt = std::move(fields.sums.first_prompt);
    row.total_ms = fields.sums.total_ms;
    row.tokens = fields.sums.tokens;
    row.turns = fields.sums.turns;
    return row;
}

// A record without an owner belongs to whoever uses the folder it lies in. While signed out the
// current owner is the empty text, so only such records are shown.
bool is_owned_here(const std::string& owner_uid) { return owner_uid.empty() || owner_uid == current_owner_uid(); }

// A file that does not parse is damaged, unless it is empty (a stem claimed
// before its first save).
ReadFile read_file(const fs::directory_entry& entry, std::uintmax_t size, fs::file_time_type written) {
    std::optional<ListedFields> fields = read_listed_fields(entry.path(), size);
    ReadFile read{.size = size, .written = written, .row = std::nullopt, .owner_uid = {}, .is_unreadable = false};
    if (!fields) {
        // Kept with the result, so a damaged file that has not changed is counted again at the
        // next scan without being parsed again.
        read.is_unreadable = size > 0;
        return read;
    }
    read.owner_uid = fields->owner_uid;
    // The row is built for files of other owners too; the scan decides what to show. This lets the
    // stored result outlive a change of account.
    read.row = row_of(entry, std::move(*fields));
    return read;
}

// The file as the last scan read it when its size and change time are the
// same, else as read now.
ReadFile read_unless_unchanged(const fs::directory_entry& entry, const std::map<fs::path, ReadFile>& before) {
    std::error_code error;
    const std::uintmax_t size = entry.file_size(error);
    const fs::file_time_type written = error ? fs::file_time_type{} : entry.last_write_time(error);
    // Size or time cannot be read, for instance because the file was removed during the scan.
    // Passing zero as the size keeps such a file from being counted as damaged.
    if (error) return read_file(entry, 0, {});
    auto found = before.find(entry.path());
    if (found != before.end() && found->second.size == size && found->second.written == written) return found->second;
    return read_file(entry, size, written);
}

std::vector<ConversationEntry> scan_counting_unreadable(std::size_t& unreadable) {
    std::vector<ConversationEntry> entries;
    std::error_code error;
    fs::directory_iterator it(conversations_dir(), error);
    if (error) return entries;
    // A copy, so that the lock is not held while files are read, which can take long.
    std::map<fs::path, ReadFile> before;
    {
        std::lock_guard lock(read_files().mutex);
        before = read_files().value;
    }
    // Filled only with what this scan meets, so files deleted since the last one drop out when it
    // replaces the old map.
    std::map<fs::path, ReadFile> now;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (!is_conversation_file_name(it->path())) continue;
        // The reference stays valid through the loop body, as a map does not move its elements.
        const ReadFile& read = now[it->path()] = read_unless_unchanged(*it, before);
        // A readable file of another owner is neither listed nor counted as unreadable.
        if (read.row && is_owned_here(read.owner_uid)) entries.push_back(*read.row);
        else unreadable += read.is_unreadable;
    }
    {
        std::lock_guard lock(read_files().mutex);
        read_files().value = std::move(now);
    }
    // Newest first; rows with equal times keep the order in which the folder gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ConversationEntry& a, const ConversationEntry& b) { return a.updated > b.updated; });
    return entries;
}

} // namespace

// Reads the file now, without the stored results of the scans, and gives none both for a damaged
// file and for one that belongs to another account.
std::optional<ConversationEntry> conversation_list_entry(const fs::directory_entry& entry) {
    std::error_code error;
    std::optional<ListedFields> fields = read_listed_fields(entry.path(), entry.file_size(error));
    if (!fields || !is_owned_here(fields->owner_uid)) return std::nullopt;
    return row_of(entry, std::move(*fields));
}

// Scans on the calling thread and leaves the cached list as it is; list_conversations is the one
// that does not wait for the disk.
std::vector<ConversationEntry> scan_conversations() {
    std::size_t unreadable = 0;
    return scan_counting_unreadable(unreadable);
}

// Returns at once with the entries at hand, which are none before the first scan ends. If they are
// out of date it also starts a worker, whose result a later call sees.
std::vector<ConversationEntry> list_conversations() {
    Locked<ListCache>& cache = list_cache();
    std::lock_guard lock(cache.mutex);
    ListCache& list = cache.value;
    if (!list.refreshing && (list.changed || !list.loaded_at || older_than(*list.loaded_at, kListMaxAge))) {
        // Set under the lock before the thread starts, so calls in quick succession start one
        // worker and not several.
        list.refreshing = true;
        list.changed = false;
        // The generation is taken under the same lock, so an invalidation right after this call is
        // noticed by the worker.
        platform::spawn_detached([generation = list.generation] { conversation_list_thread(generation); }, "conversation-list");
    }
    return list.entries;
}

bool conversation_list_is_refreshing() {
    std::lock_guard lock(list_cache().mutex);
    return list_cache().value.refreshing;
}

// The current entries stay visible until the new scan ends. This suits a changed file; after a
// change of account use invalidate_conversation_list, which empties the list first.
void mark_conversations_changed() {
    std::lock_guard lock(list_cache().mutex);
    list_cache().value.changed = true;
}

void invalidate_conversation_list() {
    std::lock_guard lock(list_cache().mutex);
    ListCache& list = list_cache().value;
    list.entries.clear();
    list.loaded_at.reset();
    list.changed = true;
    // A running scan finds its number outdated, drops its result and starts over. `refreshing` is
    // left alone, because that worker is still the one at work.
    ++list.generation;
}

// Gives a number once each time it changes: after a scan with 2 unreadable files the first call
// returns 2 and the next none. When the number falls to 0 that is noted silently, so 2 such files
// later are reported again.
std::optional<std::size_t> take_unreadable_conversations_report() {
    std::lock_guard lock(list_cache().mutex);
    ListCache& list = list_cache().value;
    if (list.unreadable == list.told_unreadable) return std::nullopt;
    list.told_unreadable = list.unreadable;
    if (list.unreadable == 0) return std::nullopt;
    return list.unreadable;
}

namespace {

std::vector<std::string> conversation_stems(const fs::path& folder) {
    std::vector<std::string> stems;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (holds_conversation(*it)) stems.push_back(it->path().stem().string());
    // A folder lists its files in no fixed order; sorted, the same files give the same stems.
    std::sort(stems.begin(), stems.end());
    return stems;
}

// Example: signed in, with 2 files in "local", 3 in a second account and none in a third, this
// gives signed_out 2, other_accounts_total 3 and other_accounts 1. While signed out "local" is the
// own folder and is skipped, so signed_out stays 0.
ConversationCounts count_outside_account(const fs::path& data) {
    const std::string own = account_folder_name(current_account_id());
    ConversationCounts counts{.legacy = count_conversation_files(data / "conversations")};
    std::error_code error;
    fs::directory_iterator it(data / "accounts", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind_error;
        if (name == own || !it->is_directory(kind_error)) continue;
        const std::size_t n = count_conversation_files(it->path() / "conversations");
        // An account folder without conversations must not raise the number of other accounts.
        if (n == 0) continue;
        if (name == kLocalFolder) {
            counts.signed_out += n;
            counts.signed_out_stems = conversation_stems(it->path() / "conversations");
        } else {
            counts.other_accounts_total += n;
            ++counts.other_accounts;
        }
    }
    return counts;
}

} // namespace

// The folders are read without the lock, so an answer asked for meanwhile
// never waits on the disk; a count that an invalidation overtook is not kept.
ConversationCounts conversation_counts() {
    Locked<CountsCache>& cache = counts_cache();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.value.computed_at && !older_than(*cache.value.computed_at, kCountsMaxAge)) return cache.value.counts;
        generation = cache.value.generation;
    }
    // Noted before the folders are read, so that the age also covers the time the reading took.
    const platform::SteadyTime noted = now();
    const ConversationCounts counts = count_outside_account(store_data_dir());
    std::lock_guard lock(cache.mutex);
    // After an invalidation this caller still gets its count, but it is not stored, and the next
    // question counts anew.
    if (cache.value.generation == generation) {
        cache.value.counts = counts;
        cache.value.computed_at = noted;
    }
    return counts;
}

// Returns the last known counts without waiting, all at their defaults before the first count
// ends. `counted` runs on the worker's thread, and only for the call that started the worker; a
// call made while one is counting does not get its own called.
ConversationCounts latest_conversation_counts(const std::function<void()>& counted) {
    Locked<CountsCache>& cache = counts_cache();
    std::lock_guard lock(cache.mutex);
    const bool stale = !cache.value.computed_at || older_than(*cache.value.computed_at, kCountsMaxAge);
    if (stale && !cache.value.counting) {
        cache.value.counting = true;
        platform::spawn_detached(
            [counted] {
                (void)conversation_counts();
                {
                    // Cleared before `counted` runs, so that a question asked from there can start
                    // a new worker if the counts were invalidated meanwhile.
                    std::lock_guard done(counts_cache().mutex);
                    counts_cache().value.counting = false;
                }
                if (counted) counted();
            },
            "convo-counts");
    }
    return cache.value.counts;
}

// Leaves out the conversations named in `following`: with 3 signed out, stems a, b and c, and b
// following, 2 are offered.
std::size_t signed_out_to_offer(const ConversationCounts& counts, const std::set<std::string>& following) {
    std::size_t moving = 0;
    for (const std::string& stem : counts.signed_out_stems) moving += following.contains(stem);
    // The number and the stems come from two readings of the folder and can differ. The min keeps
    // the unsigned subtraction from wrapping: 1 counted but 2 following gives 0.
    return counts.signed_out - std::min(moving, counts.signed_out);
}

void invalidate_conversation_counts() {
    std::lock_guard lock(counts_cache().mutex);
    counts_cache().value.computed_at.reset();
    // A count under way sees the new number and does not store its result.
    ++counts_cache().value.generation;
}

void set_last_conversation(const fs::path& path) {
    (void)platform::write_file_atomic(account_dir() / "last_conversation", path.string(), kPrivateWrite);
    std::lock_guard lock(last_cache().mutex);
    // The path is stored as given, without the checks of read_last_conversation, and also when the
    // file could not be written.
    last_cache().value = std::optional<fs::path>(path);
}

// Gives a path only if the noted file still exists, its head can be read and it belongs to the
// current account or to nobody. It does not change the note when one of these fails.
std::optional<fs::path> read_last_conversation() {
    const std::optional<std::string> text = read_text(account_dir() / "last_conversation");
    if (!text) return std::nullopt;
    const std::string_view trimmed = platform::trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    const fs::path path(trimmed);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    // The head tells the owner: a long transcript is not read on the UI
    // thread, and a damaged one says so when it is opened.
    const std::optional<ListedFields> fields = read_head_fields(path, fs::file_size(path, error));
    if (!fields) return std::nullopt;
    if (!fields->owner_uid.empty() && fields->owner_uid != current_owner_uid()) return std::nullopt;
    return path;
}

std::optional<fs::path> cached_last_conversation() {
    std::lock_guard lock(last_cache().mutex);
    // Read under the lock, so callers at the same moment cause one reading; a result of none is
    // stored as well. The reading asks for the account, which fixes the lock order: last
    // conversation first, account second.
    if (!last_cache().value) last_cache().value = read_last_conversation();
    return *last_cache().value;
}

bool has_last_conversation() { return cached_last_conversation().has_value(); }

void clear_last_conversation() {
    std::error_code error;
    fs::remove(account_dir() / "last_conversation", error);
    std::lock_guard lock(last_cache().mutex);
    // Stores "there is none", not "not read yet", so the next question needs no disk.
    last_cache().value = std::optional<fs::path>();
}

fs::path removed_conversations_file() { return account_dir() / std::string(kRemovedFile); }

std::vector<std::string> removed_conversation_ids() {
    std::lock_guard lock(removed_file_mutex());
    return read_removed_ids(removed_conversations_file());
}

// Adds to the ids already in the file, in order and without duplicates. The lock covers both the
// reading and the writing.
void add_removed_conversation_ids(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::lock_guard lock(removed_file_mutex());
    const fs::path file = removed_conversations_file();
    std::vector<std::string> all = read_removed_ids(file);
    for (const std::string& id : ids)
        if (std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
    write_removed_ids(file, all);
}

void forget_removed_conversation(std::string_view id) {
    std::lock_guard lock(removed_file_mutex());
    const fs::path file = removed_conversations_file();
    if (!entry_exists(file)) return;
    std::vector<std::string> all = read_removed_ids(file);
    const auto kept = std::remove(all.begin(), all.end(), id);
    // Each save of a conversation comes through here, so the file is rewritten only when the id
    // was in it.
    if (kept == all.end()) return;
    all.erase(kept, all.end());
    write_removed_ids(file, all);
}

// Takes the account as an argument because it need not be the current one; none means the
// signed-out folder. Returns how many files were really removed.
std::size_t delete_all_conversations_of(const std::optional<std::string>& account_id) {
    const fs::path account = store_data_dir() / "accounts" / account_folder_name(account_id);
    std::vector<std::string> removed;
    std::error_code error;
    fs::directory_iterator it(account / "conversations", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        // Tests the name and not holds_conversation, so that empty claimed files are removed too.
        if (!is_conversation_file_name(it->path()) || it->is_directory(kind_error)) continue;
        std::error_code remove_error;
        // A file that could not be removed is not recorded: its id in the list would call a
        // conversation removed that is still there.
        if (fs::remove(it->path(), remove_error)) removed.push_back(it->path().stem().string());
    }
    if (!removed.empty()) {
        std::lock_guard lock(removed_file_mutex());
        // Built from the given account, since removed_conversations_file() follows the current
        // one.
        const fs::path file = account / std::string(kRemovedFile);
        std::vector<std::string> all = read_removed_ids(file);
        for (const std::string& id : removed)
            if (std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
        write_removed_ids(file, all);
    }
    invalidate_conversation_list();
    return removed.size();
}

std::string conversation_title(std::string_view prompt) {
    const std::string_view trimmed = platform::trim_unicode(prompt);
    const std::string_view piece = platform::trim_unicode_end(platform::first_chars(trimmed, kTitleChars));
    // The whole trimmed prompt decides, not the cut piece: 60 characters become the first 48, less
    // any blanks at the cut, and the ellipsis, while exactly 48 stay as they are.
    if (platform::char_count(trimmed) > kTitleChars) return std::string(piece) + "…";
    // Empty only for a prompt of nothing but blanks.
    return piece.empty() ? std::string("New conversation") : std::string(piece);
}

// Looks at the newest `count` rows only. Rows without a prompt are left out and not made up for by
// later ones, so the result can be shorter, and it is empty until the first scan has ended.
std::vector<RecentPrompt> recent_agent_prompts(std::size_t count) {
    std::vector<RecentPrompt> prompts;
    const std::vector<ConversationEntry> entries = list_conversations();
    for (std::size_t i = 0; i < std::min(count, entries.size()); ++i) {
        if (entries[i].first_prompt.empty()) continue;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(entries[i].updated.time_since_epoch());
        // A time before the epoch would turn into a huge unsigned number, so it becomes 0.
        prompts.push_back({entries[i].first_prompt, secs.count() > 0 ? static_cast<std::uint64_t>(secs.count()) : 0});
    }
    return prompts;
}

// Searches the entries at hand and starts no scan, so a file saved since the last one gives none.
std::optional<std::string> listed_title(const fs::path& path) {
    std::lock_guard lock(list_cache().mutex);
    for (const ConversationEntry& entry : list_cache().value.entries)
        if (entry.path == path) return entry.title;
    return std::nullopt;
}

} // namespace qov::agent::convo

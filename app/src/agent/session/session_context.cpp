// app/src/agent/session/session_context.cpp
#include "app/src/agent/session/session_context.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "app/src/core/directories.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "app/src/agent/tools/git_options.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::session {

namespace {

using Clock = std::chrono::steady_clock;

// Git runs wherever focus is, at most this often per directory.
constexpr auto kRefreshInterval = std::chrono::seconds(5);
// A git that hangs (a stale network mount) must not keep its directory
// marked as refreshing forever.
constexpr auto kGitTimeout = std::chrono::seconds(30);
// Bounds the wait in local_utc_offset, which runs the date program on its caller's thread.
constexpr auto kDateTimeout = std::chrono::seconds(5);
// With 15 changed files, 12 are listed and the rest become "…and 3 more".
constexpr std::size_t kListedStatusLines = 12;
// Added after the cut, so capped text ends up longer than kInstructionsCap by up to this marker's
// length.
constexpr std::string_view kTruncatedMarker = "\n[…truncated]";
constexpr const char* kInstructionsFile = "QOV.md";

enum class Trim : std::uint8_t { Both, TrailingOnly };

// No value means git could not be run, timed out or exited non-zero. A successful run that printed
// nothing gives an empty string instead, and append_status relies on that difference.
std::optional<std::string> run_git_output(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                          Trim trim) {
    Result<platform::CapturedRun> run = platform::run_captured(tools::safe_git_options(dir, args), kGitTimeout);
    if (!run || run->is_timed_out || run->exit_code != 0) return std::nullopt;
    const std::string text = text::utf8_lossy(run->out);
    return std::string(trim == Trim::Both ? platform::trim_unicode(text) : platform::trim_unicode_end(text));
}

std::optional<std::string> main_branch(const std::filesystem::path& dir) {
    // Prints a full name such as "refs/remotes/origin/main", of which the part after the last
    // slash is kept. It fails when origin's HEAD is not recorded locally, and the guesses below
    // take over.
    if (auto head = run_git(dir, {"symbolic-ref", "--quiet", "refs/remotes/origin/HEAD"})) {
        const std::size_t slash = head->rfind('/');
        return slash == std::string::npos ? *head : head->substr(slash + 1);
    }
    // Only local branches are tried, and the first that exists wins, so "main" is preferred where
    // "master" exists too.
    for (const char* candidate : {"main", "master", "develop"})
        if (run_git(dir, {"rev-parse", "--verify", std::string("refs/heads/") + candidate})) return candidate;
    return std::nullopt;
}

// A failed status says nothing rather than "clean". The first porcelain
// line keeps its leading blank: " M" (changed, unstaged) is not "M " (staged).
void append_status(std::string& out, const std::filesystem::path& dir) {
    const std::optional<std::string> status = run_git_output(dir, {"status", "--porcelain"}, Trim::TrailingOnly);
    if (!status) return;
    if (status->empty()) {
        out += "Status: clean\n";
        return;
    }
    // The lines are views into the status string, which must outlive them.
    const std::vector<std::string_view> lines = platform::split_at_newlines(*status);
    out += "Status (" + std::to_string(lines.size()) + " changed):\n";
    for (std::size_t i = 0; i < lines.size() && i < kListedStatusLines; ++i) {
        out += "  ";
        out += lines[i];
        out += '\n';
    }
    if (lines.size() > kListedStatusLines)
        out += "  …and " + std::to_string(lines.size() - kListedStatusLines) + " more\n";
}

// Lets paths that differ only in a final separator compare equal: "/repo/" has no filename part
// and becomes "/repo". A bare root has no relative part either and is left as it is.
std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// Most general first: the configuration folder, then the repository top (or
// the root) down to `dir`. The walk goes up the resolved folder, as git names
// the top: a folder reached through a link must still stop at its repository.
std::vector<std::filesystem::path> instruction_candidates(const std::filesystem::path& dir,
                                                          const std::optional<std::filesystem::path>& config_dir) {
    std::vector<std::filesystem::path> walk;
    std::error_code error;
    std::filesystem::path at = without_trailing_separator(std::filesystem::weakly_canonical(dir, error));
    if (error) return {};
    std::optional<std::filesystem::path> top;
    // Outside a repository there is no top, and the walk below goes on to the filesystem root.
    if (auto found = run_git(dir, {"rev-parse", "--show-toplevel"})) {
        std::error_code top_error;
        top = without_trailing_separator(std::filesystem::weakly_canonical(*found, top_error));
    }
    while (true) {
        // Added before the stop test, so the repository top's own file is included.
        walk.push_back(at / kInstructionsFile);
        if (top && platform::same_path(at, *top)) break;
        std::filesystem::path parent = at.parent_path();
        // A root is its own parent; without this test the loop would never end there.
        if (parent == at || parent.empty()) break;
        at = std::move(parent);
    }
    std::vector<std::filesystem::path> candidates;
    if (config_dir) candidates.push_back(*config_dir / kInstructionsFile);
    // The walk was collected from the innermost folder outward and is reversed here: for
    // /repo/src/lib the order is /repo, /repo/src, /repo/src/lib.
    candidates.insert(candidates.end(), walk.rbegin(), walk.rend());
    return candidates;
}

// Only the size of the returned head is used, so resizing the string it views does no harm.
void cut_at_cap(std::string& text) {
    text.resize(platform::utf8_head(text, kInstructionsCap).size());
    text += kTruncatedMarker;
}

// Joins the candidates' contents, each under a heading with its path. Files that are missing,
// unreadable or blank are skipped without a heading. As candidates run from general to specific,
// reaching the cap drops the files nearest to the folder first.
std::string instructions_of(const std::filesystem::path& dir, const std::optional<std::filesystem::path>& config_dir) {
    std::string text;
    for (const std::filesystem::path& candidate : instruction_candidates(dir, config_dir)) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        Result<std::string> bytes = platform::read_file_text(candidate);
        if (!bytes) continue;
        const std::string contents = text::utf8_lossy(*bytes);
        // A view into contents, which therefore has to live until the text is appended.
        const std::string_view trimmed = platform::trim_unicode(contents);
        if (trimmed.empty()) continue;
        if (!text.empty()) text += "\n\n";
        text += "## " + candidate.string() + "\n";
        text += trimmed;
        // Checked after each file, with headings and separators counted towards the cap.
        if (text.size() >= kInstructionsCap) {
            cut_at_cap(text);
            break;
        }
    }
    return text;
}

// One refresh's result, sent once by its thread.
struct Refreshed {
    SessionContext context;
    Clock::time_point finished_at;
};

// The context stays empty until the first refresh has been received, and afterwards keeps the last
// result while a newer one is being made.
struct CacheEntry {
    SessionContext context;
    Clock::time_point refreshed_at;
    std::optional<platform::Receiver<Refreshed>> pending;  // while a refresh runs
};

// The mutex guards the map and its entries. Worker threads never take it; they hand their result
// over through the channel in the entry.
struct ContextCache {
    std::mutex mutex;
    std::unordered_map<std::string, CacheEntry> entries;
};

ContextCache& context_cache() {
    static auto* cache = new ContextCache;  // leaked: its workers may finish during exit
    return *cache;
}

// Under the cache lock. A thread that ended without sending (it cannot, but
// a lost result must not pin the entry) lets the next interval try again.
void take_finished_refresh(CacheEntry& entry) {
    if (!entry.pending) return;
    platform::RecvResult<Refreshed> got = entry.pending->try_recv();
    // Still running: the receiver is kept, and with it the mark that stops a second refresh from
    // starting.
    if (got.status == platform::RecvStatus::Empty) return;
    if (got) {
        entry.context = std::move(got->context);
        // The interval counts from the end of the work: a refresh that starts at 0 s and takes 3 s
        // makes the next one due at 8 s, not 5 s.
        entry.refreshed_at = got->finished_at;
    }
    entry.pending.reset();
}

// Under the cache lock: the entry of `key`, with a refresh started when due.
CacheEntry& refresh_locked(ContextCache& cache, const std::filesystem::path& dir) {
    const Clock::time_point now = Clock::now();
    // Keyed by the path's text, so two spellings of one folder have separate entries. An existing
    // entry is left untouched.
    auto [it, created] = cache.entries.try_emplace(dir.string());
    CacheEntry& entry = it->second;
    if (created) {
        entry.refreshed_at = now;
    } else {
        // Must come before the test below, which would otherwise see a finished refresh as still
        // pending and judge its age by the old time. A new entry skips both and starts its refresh
        // at once.
        take_finished_refresh(entry);
        if (entry.pending || now - entry.refreshed_at < kRefreshInterval) return entry;
    }
    auto [sender, receiver] = platform::make_channel<Refreshed>();
    entry.pending = std::move(receiver);
    // The folder is looked up here so the thread reads no process-wide state.
    platform::spawn_detached([dir, config = core::config_dir(), sender = std::move(sender)] {
        // Runs on the worker without the cache lock, so callers asking for a context do not wait
        // for git or file reads.
        SessionContext context{git_summary(dir), instructions_of(dir, config)};
        sender.send(Refreshed{std::move(context), Clock::now()});
    });
    return entry;
}

} // namespace

// Trimming both ends suits output that is a single value, such as a branch or a path. Porcelain
// status needs its leading blank and goes through run_git_output directly.
std::optional<std::string> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    return run_git_output(dir, args, Trim::Both);
}

// The branch query doubles as the test for a usable repository: if it fails, the summary is empty
// and no further git command runs. After that each section is optional, and one whose command
// fails is left out. On a detached HEAD git reports the branch as "HEAD".
std::string git_summary(const std::filesystem::path& dir) {
    const std::optional<std::string> branch = run_git(dir, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (!branch) return {};
    std::string out = "Current branch: " + *branch + "\n";
    if (auto main = main_branch(dir)) out += "Main branch (use this for PRs): " + *main + "\n";
    append_status(out, dir);
    const std::optional<std::string> log = run_git(dir, {"--no-pager", "log", "-5", "--oneline"});
    if (log && !log->empty()) {
        out += "Recent commits:\n";
        for (std::string_view line : platform::split_at_newlines(*log)) {
            out += "  ";
            out += line;
            out += '\n';
        }
    }
    return out;
}

// Bypasses the cache: it reads the files and asks git for the repository top on the calling
// thread, and returns the instructions without the git summary.
std::string build_session_context(const std::filesystem::path& dir) { return instructions_of(dir, core::config_dir()); }

// Starts a refresh if one is due and returns without waiting for it. Calling it early gives
// cached_session_context something to return later.
void refresh_session_context(const std::filesystem::path& dir) {
    ContextCache& cache = context_cache();
    std::lock_guard lock(cache.mutex);
    refresh_locked(cache, dir);
}

SessionContext cached_session_context(const std::filesystem::path& dir) {
    ContextCache& cache = context_cache();
    std::lock_guard lock(cache.mutex);
    // Copied while the lock is held, so a later refresh cannot change what the caller got. The
    // first call for a folder starts the work and returns an empty context.
    return refresh_locked(cache, dir).context;
}

// Gives the last path component, "zsh" for "/bin/zsh". An unset, empty or non-UTF-8 variable gives
// none, as does a path ending in a separator.
std::optional<std::string> detect_shell() {
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell || !platform::is_valid_utf8(shell)) return std::nullopt;
    std::string name = std::filesystem::path(shell).filename().string();
    if (name.empty()) return std::nullopt;
    return name;
}

// Reads a sign and four digits, and ignores what follows: "+0530" gives 5 * 3600 + 30 * 60 =
// 19800, and "-0330" gives -12600. The form "+05:30" is refused, because a colon stands where the
// minutes begin.
std::optional<std::int64_t> parse_utc_offset(std::string_view text) {
    if (text.size() < 5 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    auto two_digits = [&](std::size_t at) -> std::optional<std::int64_t> {
        const char high = text[at], low = text[at + 1];
        if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
        return (high - '0') * 10 + (low - '0');
    };
    const std::optional<std::int64_t> hours = two_digits(1), minutes = two_digits(3);
    if (!hours || !minutes) return std::nullopt;
    const std::int64_t seconds = *hours * 3600 + *minutes * 60;
    return text[0] == '-' ? -seconds : seconds;
}

std::int64_t local_utc_offset() {
    // Computed once, on the first call, and reused for the life of the process. Concurrent first
    // callers wait for that one run.
    static const std::int64_t offset = [] {
        platform::SpawnOptions options;
        options.argv = {"date", "+%z"};
        options.stdin_mode = platform::StdioMode::Null;
        options.stdout_mode = platform::StdioMode::Pipe;
        options.stderr_mode = platform::StdioMode::Null;
        Result<platform::CapturedRun> run = platform::run_captured(std::move(options), kDateTimeout);
        // A failed run counts as offset 0, so dates are then given in UTC.
        if (!run || run->is_timed_out || !platform::is_valid_utf8(run->out)) return std::int64_t{0};
        return parse_utc_offset(platform::trim_unicode(run->out)).value_or(0);
    }();
    return offset;
}

// Expects seconds that already include the local offset, so the calendar arithmetic needs no time
// zone.
std::string date_text_at(std::int64_t local_seconds) {
    using namespace std::chrono;
    // Flooring keeps times before 1970 on the right day: -1 gives 1969-12-31, where truncation
    // would give 1970-01-01.
    const year_month_day date{floor<days>(sys_seconds{seconds{local_seconds}})};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string local_date_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(now).count();
    // The offset is added before the cut to whole days: at 23:30 UTC with an offset of 3600 the
    // local time is 00:30, and the next day's date is returned.
    return date_text_at(seconds + local_utc_offset());
}

} // namespace qov::agent::session

// app/src/repos/repos.cpp
#include "app/src/repos/repos.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "app/src/core/directories.hpp"
#include "app/src/core/text_helpers.hpp"
#include "app/src/records/json_reader.hpp"
#include "app/src/records/json_writer.hpp"
#include "app/src/repos/repo_paths.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/git_command.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/text.hpp"

namespace qov::repos {
namespace fs = std::filesystem;
namespace {

// Keeps the list of known repositories in a JSON file and runs the git commands around it. The git
// functions share one runner with a time-out and turn its outcome into paths, names or an error
// text. Tracking asks git for the top level, then loads, edits and rewrites the list while holding
// this mutex; loading alone does not take it, so track_repo can call the loader without locking
// twice.
std::mutex g_track_mutex;

// An entry whose status cannot be read, for instance below a folder without search permission,
// counts as absent.
bool path_exists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

} // namespace

Result<platform::CapturedRun> run_git(const std::vector<std::string>& args, const fs::path& cwd,
                                      std::chrono::milliseconds timeout) {
    platform::SpawnOptions options = platform::git_spawn_options({}, args);
    options.cwd = cwd.string();
    return platform::run_captured(std::move(options), timeout);
}

fs::path repos_file() { return core::config_dir() / kReposFile; }

std::optional<std::vector<std::string>> parse_repos_json(std::string_view text) {
    records::JsonReader reader(text);
    std::vector<std::string> entries;
    if (!reader.begin_array()) return std::nullopt;
    while (reader.next_element()) {
        std::string entry;
        if (!reader.read_string(entry)) return std::nullopt;
        entries.push_back(std::move(entry));
    }
    // Text after the closing bracket rejects the whole file, so a caller gets the full list or
    // none.
    if (!reader.end_array() || !reader.end_document()) return std::nullopt;
    return entries;
}

std::vector<fs::path> load_tracked_repos() {
    Result<std::string> text = platform::read_file_text(repos_file());
    if (!text) return {};
    std::optional<std::vector<std::string>> entries = parse_repos_json(*text);
    if (!entries) return {};
    std::vector<fs::path> repos;
    for (const std::string& entry : *entries) {
        fs::path path(entry);
        if (path_exists(path)) repos.push_back(std::move(path));
    }
    return repos;
}

std::string repos_json_text(const std::vector<fs::path>& repos) {
    records::JsonWriter writer;
    writer.begin_array();
    for (const fs::path& repo : repos) writer.string_value(repo.string());
    writer.end_array();
    return std::move(writer).text();
}

void track_repo(const fs::path& path) {
    // Git runs before the lock is taken, so a slow query does not hold up tracking on other
    // threads.
    const fs::path repo = find_git_toplevel(path).value_or(path);
    if (!platform::is_valid_utf8(repo.string())) return;  // repos.json holds UTF-8 texts only
    std::lock_guard lock(g_track_mutex);
    std::vector<fs::path> repos = load_tracked_repos();
    // Erasing before the insertion keeps the repository from appearing twice: with a, b, c stored,
    // tracking c gives c, a, b.
    std::erase_if(repos, [&](const fs::path& entry) { return platform::same_path(entry, repo); });
    repos.insert(repos.begin(), repo);
    std::error_code ignored;
    // On the first use the folder may not exist yet; if it cannot be made, the write below fails
    // and its result is dropped as well.
    fs::create_directories(core::config_dir(), ignored);
    (void)platform::write_file_atomic(repos_file(), repos_json_text(repos));
}

std::optional<fs::path> find_git_toplevel(const fs::path& dir) {
    Result<platform::CapturedRun> run = run_git({"rev-parse", "--show-toplevel"}, dir, kGitQueryTimeout);
    if (!run || run->exit_code != 0 || run->is_timed_out) return std::nullopt;
    // The path as bytes: only the line break git adds goes.
    std::string_view out = run->out;
    // The order matters for a "\r\n" ending: "/a b \r\n" loses "\n", then "\r", and keeps the
    // space that belongs to the name.
    if (out.ends_with('\n')) out.remove_suffix(1);
    if (out.ends_with('\r')) out.remove_suffix(1);
    // Trimming serves this test alone; the returned path keeps its blanks.
    if (platform::trim_ascii(out).empty()) return std::nullopt;
    return fs::path(std::string(out));
}

std::vector<std::string> list_git_branches(const fs::path& repo) {
    // Plain `git branch` marks the current branch with "* "; this format prints the short name
    // alone, one to a line.
    Result<platform::CapturedRun> run = run_git({"branch", "--format=%(refname:short)"}, repo, kGitQueryTimeout);
    if (!run || run->exit_code != 0 || run->is_timed_out) return {};
    std::vector<std::string> branches;
    // Held in a named string because `rest` and each `line` are views into it.
    const std::string text = core::lossy_utf8(run->out);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = platform::trim_ascii(rest.substr(0, end));
        if (!line.empty()) branches.emplace_back(line);
        // A last line without a break ends here; npos + 1 would wrap to 0, remove nothing and
        // repeat the line for ever.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return branches;
}

Result<fs::path, std::string> add_git_worktree(const fs::path& repo, const std::string& name,
                                               const std::optional<std::string>& base) {
    // For the repository /home/u/app and the name mesa-dune this is worktrees/app/mesa-dune in the
    // configuration directory.
    const fs::path target = worktrees_dir() / repo_folder_name(repo) / name;
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);  // git reports what went wrong
    // -C selects the repository, which is why run_git gets an empty working directory below.
    std::vector<std::string> args = {"-C", repo.string(), "worktree", "add", "-b", name, target.string()};
    // A blank base is left out, so git starts the branch at the repository's HEAD instead of
    // receiving an empty argument.
    if (base && !platform::trim_ascii(*base).empty()) args.push_back(*base);
    Result<platform::CapturedRun> run = run_git(args, fs::path(), kGitWorktreeTimeout);
    if (!run) return run.error().detail;
    // Tested before the exit code, so that a killed run gets this text and not whatever git had
    // printed by then.
    if (run->is_timed_out)
        return std::string("git worktree add did not finish within ") + std::to_string(kGitWorktreeTimeout.count()) + " s";
    if (run->exit_code != 0) return std::string(platform::trim_ascii(core::lossy_utf8(run->err)));
    return target;
}

} // namespace qov::repos

// app/src/project/git_runner.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/src/git_command.hpp"

namespace qov::project {

// git as the review page runs it: as platform::git_spawn_options runs every
// git (nothing the repository's configuration names runs, no optional
// locks), with paths printed unquoted and every path argument taken
// literally (no pathspec magic).

struct GitRun {
    bool started = false;
    int exit_code = -1;
    std::string out;  // UTF-8, invalid sequences replaced
    std::string err;
    std::string start_error;  // why git could not be started
};

inline constexpr std::chrono::seconds kGitTimeout{10};
inline constexpr std::chrono::seconds kGitJobTimeout{600};  // commits run hooks

GitRun run_git(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::chrono::milliseconds timeout = kGitJobTimeout, platform::GitHooks hooks = platform::GitHooks::Off);

// git's standard output line by line as it comes (UTF-8, invalid sequences
// replaced, a "\r" ending a line dropped; a line past 1 MiB is cut there);
// `on_line` returning false stops git. True when git exited 0 or was stopped
// so.
bool stream_git_lines(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::function<bool(std::string_view)>& on_line);

// Standard output when git exited 0 with something left after trailing
// white space is cut; otherwise nothing.
std::optional<std::string> git_output(const std::filesystem::path& dir, const std::vector<std::string>& args);

struct GitFailure {
    std::string message;
};
// Nothing on success, else the first non-blank line of standard error (or of
// standard output), or "git failed".
// Hooks run only when asked: for the user's own commit.
std::optional<GitFailure> run_git_checked(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                          platform::GitHooks hooks = platform::GitHooks::Off);

struct GitMissing {};
struct NotARepository {
    std::filesystem::path directory;
};
using RepoRootResult = std::variant<std::filesystem::path, GitMissing, NotARepository>;

// rev-parse --show-toplevel, told apart from git not being there at all.
RepoRootResult repo_root(const std::filesystem::path& directory);

} // namespace qov::project

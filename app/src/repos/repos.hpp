// app/src/repos/repos.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/process.hpp"
#include "platform/src/result.hpp"

namespace qov::repos {

// Tracked git repositories (repos.json in the configuration directory) and
// the git queries the new-tab menu and the parameter dialog make (Part
// 10.110). Every function blocks; the callers pick the thread. Nothing here
// reports to the user: a failure gives an empty or absent result, and
// add_git_worktree its error text.

inline constexpr std::string_view kReposFile = "repos.json";
// A query that takes longer is given up (the parameter dialog runs queries
// on the UI thread); creating a worktree checks files out and may take long.
inline constexpr std::chrono::seconds kGitQueryTimeout{10};
inline constexpr std::chrono::seconds kGitWorktreeTimeout{300};

// git with `args` from an argument vector, never through a shell: standard
// input /dev/null, GIT_TERMINAL_PROMPT=0 so it never asks for credentials,
// the tree killed at the time-out. `cwd` empty: the program's own.
Result<platform::CapturedRun> run_git(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                      std::chrono::milliseconds timeout);

std::filesystem::path repos_file();

// The tracked paths in file order, newest first, keeping only those that
// exist; empty for a missing file, bad JSON or anything but an array of
// strings.
std::vector<std::filesystem::path> load_tracked_repos();
std::optional<std::vector<std::string>> parse_repos_json(std::string_view text);
// The list as pretty JSON, two spaces of indentation: what Python's
// json.dumps(list, indent=2, ensure_ascii=False) gives.
std::string repos_json_text(const std::vector<std::filesystem::path>& repos);

// Puts the repository (its top level when git knows one, else the folder as
// given) at the front of repos.json, dropping equal entries and entries that
// no longer exist. A path that is not valid UTF-8 is not tracked. One
// process-wide lock serialises the read-modify-write, so callers on several
// threads never lose each other's entries.
void track_repo(const std::filesystem::path& path);

// `git rev-parse --show-toplevel` in `dir`; none outside a repository, when
// git is missing or fails. The path's bytes are kept as git prints them.
std::optional<std::filesystem::path> find_git_toplevel(const std::filesystem::path& dir);

// Local branch names in git's order; empty on any failure.
std::vector<std::string> list_git_branches(const std::filesystem::path& repo);

// `git -C <repo> worktree add -b <name> <target> [<base>]` with the target
// config_dir/worktrees/<repo folder>/<name>: the target, or git's trimmed
// error output (possibly empty), or the start failure's text.
Result<std::filesystem::path, std::string> add_git_worktree(const std::filesystem::path& repo, const std::string& name,
                                                            const std::optional<std::string>& base);

} // namespace qov::repos

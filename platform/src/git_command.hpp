// platform/src/git_command.hpp
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/process.hpp"

namespace qov::platform {

// Whether a repository's own hooks may run: only for a commit the user asked
// for, as `git commit` would.
enum class GitHooks : std::uint8_t { Off, Run };

// How every git the program starts is run: `git -C dir args…` (no -C when
// `dir` is empty) that runs nothing a repository's configuration names — no
// fsmonitor, no hooks (unless `hooks` says so), no pager, no textconv or
// external diff for what shows diffs, no clean, smudge or process filter
// (a file with one shows as it is on disk) — and takes no optional locks, so
// that the user's own git never finds index.lock held. Standard input is
// the null device, both outputs piped. A folder someone else prepared must
// not run code because it was opened.
//
// For commands that may read or write the working tree, the filter drivers
// the configuration names are looked up first (one quick `git config`),
// so that each can be switched off by name.
SpawnOptions git_spawn_options(const std::filesystem::path& dir, const std::vector<std::string>& args,
                               GitHooks hooks = GitHooks::Off);

} // namespace qov::platform

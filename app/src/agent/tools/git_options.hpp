// app/src/agent/tools/git_options.hpp
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/process.hpp"

namespace qov::agent::tools {

// How every git the agent's tools and the session context start is run: in
// `dir` with the arguments, reading no repository setting that starts a
// program (fsmonitor hooks, signature checks), taking no optional locks (the user's own git must never find index.lock held), with
// standard input the null device and both outputs piped. A repository someone
// else prepared must not run code here without an approval.
platform::SpawnOptions safe_git_options(const std::filesystem::path& dir, const std::vector<std::string>& args);

} // namespace qov::agent::tools

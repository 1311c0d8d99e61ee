// app/src/agent/tools/git_options.cpp
#include "app/src/agent/tools/git_options.hpp"

namespace qov::agent {

platform::SpawnOptions safe_git_options(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.argv = {"git", "-c", "core.fsmonitor=false", "-c", "log.showSignature=false"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = dir.string();
    options.env_mode = platform::EnvMode::InheritWithOverrides;
    options.env = {{"GIT_OPTIONAL_LOCKS", "0"}};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    return options;
}

} // namespace qov::agent

// app/src/agent/tools/git_options.cpp
#include "app/src/agent/tools/git_options.hpp"

#include "platform/src/git_command.hpp"

namespace qov::agent::tools {

// Puts "-c log.showSignature=false" in front of the arguments, because git takes its own options
// before the subcommand: "log -5" runs as "git -c log.showSignature=false log -5", started in dir.
platform::SpawnOptions safe_git_options(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> unsigned_log = {"-c", "log.showSignature=false"};
    unsigned_log.insert(unsigned_log.end(), args.begin(), args.end());
    platform::SpawnOptions options = platform::git_spawn_options({}, unsigned_log);
    options.cwd = dir.string();
    return options;
}

} // namespace qov::agent::tools

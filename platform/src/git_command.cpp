// platform/src/git_command.cpp
#include "platform/src/git_command.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <string_view>
#include <utility>

namespace qov::platform {

namespace {

constexpr std::chrono::seconds kFilterLookupTimeout{10};

// Subcommands that show a diff: a driver's textconv or an external diff
// program would run on the files shown.
constexpr std::array<std::string_view, 6> kShowsDiffs = {"diff", "show", "log", "diff-tree", "diff-index", "diff-files"};

// Subcommands that read files of the working tree into git or write them
// out of it, so that a clean, smudge or process filter would run.
constexpr std::array<std::string_view, 18> kRunsFilters = {
    "add",   "apply",  "blame",   "checkout",   "cherry-pick", "commit", "diff",   "diff-files", "diff-index",
    "merge", "mv",     "restore", "reset",      "revert",      "rm",     "stash",  "status",     "worktree"};

// What switches one filter driver off: no program for either way, and a
// file it cannot filter is taken as it is rather than refused.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFilterOff = {
    {{"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}}};

bool is_one_of(std::string_view name, const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); }

// The first argument that is not a global option (or the value of one).
std::vector<std::string>::const_iterator subcommand(const std::vector<std::string>& args) {
    for (auto at = args.begin(); at != args.end(); ++at) {
        if (*at == "-C" || *at == "-c") {
            if (++at == args.end()) break;
            continue;
        }
        if (!at->starts_with("-")) return at;
    }
    return args.end();
}

std::vector<std::string> base_argv(const std::filesystem::path& dir, GitHooks hooks) {
    std::vector<std::string> argv = {"git"};
    if (!dir.empty()) argv.insert(argv.end(), {"-C", dir.string()});
    argv.insert(argv.end(), {"--no-pager", "--no-optional-locks", "-c", "core.fsmonitor=false"});
    if (hooks == GitHooks::Off) argv.insert(argv.end(), {"-c", "core.hooksPath=/dev/null"});
    return argv;
}

SpawnOptions piped(std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.env_mode = EnvMode::InheritWithOverrides;
    options.env = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_TERMINAL_PROMPT", "0"}};
    options.stdin_mode = StdioMode::Null;
    options.stdout_mode = StdioMode::Pipe;
    options.stderr_mode = StdioMode::Pipe;
    return options;
}

// "filter.<driver>.<key>" names in every configuration git reads there.
std::set<std::string> filter_drivers(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = base_argv(dir, GitHooks::Off);
    // A "-C" among the caller's global options moves git as it will for the command.
    for (auto at = args.begin(); at != subcommand(args); ++at) argv.push_back(*at);
    argv.insert(argv.end(), {"config", "-z", "--name-only", "--get-regexp", "^filter\\."});
    std::set<std::string> drivers;
    Result<CapturedRun> run = run_captured(piped(std::move(argv)), kFilterLookupTimeout);
    if (!run) return drivers;
    std::string_view out = run->out;
    while (!out.empty()) {
        const std::size_t end = std::min(out.find('\0'), out.size());
        const std::string_view name = out.substr(0, end);
        out.remove_prefix(std::min(end + 1, out.size()));
        const std::size_t last_dot = name.rfind('.');
        if (name.size() > 7 && last_dot > 7) drivers.emplace(name.substr(7, last_dot - 7));
    }
    return drivers;
}

} // namespace

SpawnOptions git_spawn_options(const std::filesystem::path& dir, const std::vector<std::string>& args, GitHooks hooks) {
    std::vector<std::string> argv = base_argv(dir, hooks);
    const auto command = subcommand(args);
    argv.insert(argv.end(), args.begin(), command);
    if (command != args.end()) {
        argv.push_back(*command);
        if (is_one_of(*command, kShowsDiffs)) argv.insert(argv.end(), {"--no-textconv", "--no-ext-diff"});
        argv.insert(argv.end(), command + 1, args.end());
    }
    SpawnOptions options = piped(std::move(argv));
    if (command == args.end() || !is_one_of(*command, kRunsFilters)) return options;
    // Through the environment, not "-c": a driver's name may hold "=".
    std::size_t count = 0;
    for (const std::string& driver : filter_drivers(dir, args))
        for (const auto& [key, value] : kFilterOff) {
            options.env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(count), "filter." + driver + "." + std::string(key));
            options.env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(count), std::string(value));
            ++count;
        }
    if (count > 0) options.env.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
    return options;
}

} // namespace qov::platform

// app/src/tools/secrets.cpp
#include "app/src/tools/secrets.hpp"

#include <chrono>
#include <cstdlib>

#include "platform/src/process.hpp"

namespace qov::tools {
namespace {

// A password manager may wait on the network; past this the value is given up.
constexpr std::chrono::seconds kResolveTimeout{20};

std::string user_shell() {
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? shell : "/bin/sh";
}

std::optional<std::string> run_for_value(std::vector<std::string> argv) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), kResolveTimeout);
    if (!run || run->is_timed_out || run->exit_code != 0) return std::nullopt;
    return trim_text(run->out);
}

} // namespace

std::optional<std::string> resolve_secret_reference(const records::EnvVar& var) {
    if (var.source == "command") return run_for_value({user_shell(), "-c", var.value});
    if (var.source == "1password") return run_for_value({"op", "read", var.value});
    if (var.source == "lastpass") return run_for_value({"lpass", "show", "--password", var.value});
    return var.value;
}

std::string loaded_variables_text(const LoadedVariables& loaded) {
    const std::size_t n = loaded.pairs.size();
    std::string text = std::to_string(n) + (n == 1 ? " variable" : " variables") + " loaded into session";
    if (!loaded.unresolved.empty()) {
        text += "; could not resolve ";
        for (std::size_t i = 0; i < loaded.unresolved.size(); ++i) text += (i ? ", " : "") + loaded.unresolved[i];
    }
    return text;
}

} // namespace qov::tools

// app/src/tools/secrets.cpp
#include "app/src/tools/secrets.hpp"

#include <algorithm>

#include "app/src/tools/drive_editor.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace {

// Turns the rows of an environment set into name and value pairs, running a command or a password
// manager's tool where a row's source asks for it. resolve_env_pairs walks the rows,
// resolve_secret_reference picks the way for each one, and this helper runs the program, giving a
// value only when it exits with 0 within the bound. loaded_variables_text then sums up the outcome
// in one sentence.
std::optional<std::string> run_for_value(std::vector<std::string> argv, std::chrono::milliseconds bound) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), bound);
    if (!run || run->is_timed_out || run->exit_code != 0) return std::nullopt;
    return std::string(platform::trim_ascii(run->out));
}

} // namespace

std::string strip_single_quotes(std::string_view text) {
    std::string out(text);
    out.erase(std::remove(out.begin(), out.end(), '\''), out.end());
    return out;
}

std::optional<std::string> resolve_secret_reference(const records::EnvVar& var, std::chrono::milliseconds bound) {
    if (var.source == "command") return run_for_value({"/bin/sh", "-c", var.value}, bound);
    // A literal, an empty source and an unknown one all end here: the value goes back as typed,
    // untrimmed, and no process runs.
    if (var.source != "1password" && var.source != "lastpass") return var.value;
    const std::string reference = strip_single_quotes(var.value);
    // The tool would read it as one of its options.
    if (reference.starts_with('-')) return std::nullopt;
    if (var.source == "1password") return run_for_value({"op", "read", reference}, bound);
    return run_for_value({"lpass", "show", "--password", reference}, bound);
}

ResolvedEnv resolve_env_pairs(const std::vector<records::EnvVar>& vars, std::chrono::milliseconds bound) {
    ResolvedEnv out;
    for (const records::EnvVar& var : vars) {
        const std::string name(platform::trim_ascii(var.name));
        // A row with a blank name is dropped without being listed as failed.
        if (name.empty()) continue;
        // Rows are resolved one after another, so the waits add up: three tools that each run into
        // a bound of 10 seconds hold the caller for about 30.
        if (std::optional<std::string> value = resolve_secret_reference(var, bound))
            out.pairs.emplace_back(name, std::move(*value));
        else
            out.failed.push_back(name + " (" + var.source + ")");
    }
    return out;
}

std::string loaded_variables_text(const ResolvedEnv& loaded) {
    // Pairs are counted, not distinct names, so a name that appears twice counts as two.
    const std::size_t n = loaded.pairs.size();
    std::string text = std::to_string(n) + (n == 1 ? " variable" : " variables") + " loaded into session";
    if (!loaded.failed.empty()) {
        text += "; could not resolve ";
        for (std::size_t i = 0; i < loaded.failed.size(); ++i) text += (i ? ", " : "") + loaded.failed[i];
    }
    return text;
}

} // namespace qov::tools

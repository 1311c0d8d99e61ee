// app/src/review/cargo_check.cpp
#include "app/src/review/cargo_check.hpp"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

#include "app/src/core/text_helpers.hpp"
#include "app/src/project/project_languages.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"

namespace qov::review {

namespace {

// Runs cargo on a project and turns what it prints into pairs of line number and message for one
// source file. The runner captures standard error and hands it to a parser that needs nothing but
// the text. A missing cargo or a failed start gives an empty list, just as a check without errors
// does.
constexpr std::size_t kMaxErrors = 20;
constexpr std::chrono::minutes kCargoTimeout{10};

} // namespace

EditorErrors cargo_errors_in(const std::string& cargo_stderr, const std::string& file) {
    EditorErrors errors;
    std::string_view rest = cargo_stderr;
    while (!rest.empty() && errors.size() < kMaxErrors) {
        // On a last line without a break find gives npos, and the minimum turns that into the end
        // of the text.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find(": error") == std::string_view::npos) continue;
        std::string_view pieces[4];
        std::size_t n = 0;
        // Splits at the first three colons only: "src/a.rs:3:5: error[E0308]: mismatched types"
        // gives "src/a.rs", "3", "5" and a remainder that keeps its own colon.
        for (; n < 3; ++n) {
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) break;
            pieces[n] = line.substr(0, colon);
            line.remove_prefix(colon + 1);
        }
        if (n < 3) continue;
        pieces[3] = line;
        const std::string_view printed = platform::trim_ascii(pieces[0]);
        // Either path may be the longer one: an absolute /p/src/a.rs ends with a printed src/a.rs,
        // and the reverse is accepted too.
        if (!(std::string_view(file).ends_with(printed) || printed.ends_with(file))) continue;
        std::string_view number = platform::trim_ascii(pieces[1]);
        // from_chars accepts no leading plus sign.
        if (number.starts_with('+')) number.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The piece must be digits throughout and fit in 64 bits; "12x" stops early, and its line
        // is skipped.
        if (number.empty() || error != std::errc() || stop != number.data() + number.size()) continue;
        errors.emplace_back(value, std::string(platform::trim_ascii(pieces[3])));
    }
    return errors;
}

EditorErrors cargo_check_errors(const std::filesystem::path& root, const std::string& file) {
    const std::optional<std::filesystem::path> cargo = project::find_login_program("cargo");
    if (!cargo) return {};
    platform::SpawnOptions options;
    options.argv = {cargo->string(), "check", "--message-format=short", "--quiet"};
    options.cwd = root.string();
    options.env_mode = platform::EnvMode::InheritWithOverrides;
    // Cargo looks up rustc through PATH, so it gets the login one rather than the one this program
    // inherited.
    options.env = {{"PATH", project::login_path()}};
    options.stdin_mode = platform::StdioMode::Null;
    // Short-format messages go to standard error, so standard output can be discarded.
    options.stdout_mode = platform::StdioMode::Null;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), kCargoTimeout);
    if (!run) return {};
    // The exit code is not consulted, because a check that finds errors ends with a failure code
    // and its output is the very text wanted here.
    return cargo_errors_in(core::lossy_utf8(run->err), file);
}

} // namespace qov::review

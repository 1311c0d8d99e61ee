// app/src/core/opener.cpp
#include "app/src/core/opener.hpp"

#include <cstdlib>
#include <cstring>

#include "app/src/core/background.hpp"
#include "app/src/core/environment.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"

namespace qov::core {
namespace {

// Hands a file or link to an opener program as a child process and words the notice for a run that
// failed. One route spawns on the calling thread and returns a spawn error to the caller; the
// other returns at once and leaves spawning, waiting and queueing a notice to a detached thread.
// Both use the same options, with the target as a single argument and all three standard streams
// set to null.
platform::SpawnOptions opener_options(std::string_view program, std::string_view target) {
    platform::SpawnOptions options;
    options.argv = {std::string(program), std::string(target)};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Null;
    options.stderr_mode = platform::StdioMode::Null;
    return options;
}

// An opener that ran this long was working (a slow handler closed later), so
// its status says nothing about the target.
constexpr std::chrono::seconds kOpenerStatusWindow{10};

// Codes 2 to 4 follow xdg-open's meanings, so they fit that program only. Any other code is
// quoted, as in "the system opener exited with code 1".
std::string status_reason(std::optional<int> exit_status) {
    if (!exit_status) return "the system opener was killed";
    switch (*exit_status) {
    case 2: return "the file no longer exists";
    case 3: return "no application is installed for this file type";
    case 4: return "the system file handler refused to open it";
    default: return "the system opener exited with code " + std::to_string(*exit_status);
    }
}

// Skips leading blank lines, so "\n  no such file \r\nmore" gives "no such file". Blank input
// gives an empty string, which the caller takes as no reason.
std::string first_line(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    text = text.substr(start);
    text = text.substr(0, text.find_first_of("\r\n"));
    // The text starts with a non-blank character here, so the search finds one and the + 1 keeps
    // it.
    return lossy_utf8(text.substr(0, text.find_last_not_of(" \t") + 1));
}

} // namespace

std::optional<std::string> opener_failure_message(std::string_view display_name, std::string_view program,
                                                  const OpenerRun& run, OpenerStatus status) {
    const std::string prefix = "Couldn't open " + std::string(display_name) + " — ";
    // Tested first, since a program that never started has no exit status either and would
    // otherwise be reported as killed.
    if (run.start_error) return prefix + std::string(program) + " could not run (" + *run.start_error + ")";
    // An absent status does not equal 0, so a killed opener goes on to get a reason. A run of
    // exactly 10 s is still examined.
    if (status == OpenerStatus::Ignore || run.exit_status == 0 || run.run_time > kOpenerStatusWindow)
        return std::nullopt;
    const std::string reason = first_line(run.error_output);
    // The program's own words win over its code: for "a.pdf" with blank output and status 3 the
    // notice ends "no application is installed for this file type".
    return prefix + (reason.empty() ? status_reason(run.exit_status) : reason);
}

std::string opener_display_name(std::string_view target) {
    // An address is named whole: its last segment alone says nothing.
    if (target.find("://") != std::string_view::npos || target.starts_with("mailto:")) return lossy_utf8(target);
    // Trailing separators go first, so "/home/docs/" yields "docs" and not an empty segment.
    std::string_view trimmed = target;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
    const std::size_t cut = trimmed.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
    // "/" trims to nothing and "../.." ends in "..", so both are shown whole.
    if (last.empty() || last == "..") return lossy_utf8(target);
    return lossy_utf8(last);
}

Result<void> open_external(std::string_view target) {
    const char* disabled = std::getenv("QOV_DISABLE_EXTERNAL_OPEN");
    // Only the exact value counts here; "0" still opens, although open_with_system_opener treats
    // it as turned off.
    if (disabled != nullptr && std::strcmp(disabled, "1") == 0) return {};
    Result<platform::Process> opener = platform::spawn_process(opener_options(kOpenerProgram, target));
    if (!opener) return opener.error();
    return {};  // the platform reaps the detached opener
}

void open_with_system_opener(std::string_view target) {
    std::string display_name = opener_display_name(target);
    if (env_var_not_blank("QOV_DISABLE_EXTERNAL_OPEN")) {
        push_notice("Not opening " + display_name + " — external opening is turned off (QOV_DISABLE_EXTERNAL_OPEN)");
        return;
    }
    // The lambda owns copies of both strings, because the caller's view may end before the thread
    // runs. It is mutable so that they can be moved on.
    platform::spawn_detached([target = std::string(target), display_name = std::move(display_name)]() mutable {
        opener_thread(std::move(target), std::move(display_name), std::string(kOpenerProgram));
    });
}

void opener_thread(std::string target, std::string display_name, std::string program) {
    const auto started = std::chrono::steady_clock::now();
    OpenerRun run;
    // The opened program may inherit the opener's output and outlive it, so
    // the output is not collected: the thread would wait for that program.
    if (Result<platform::Process> opener = platform::spawn_process(opener_options(program, target))) {
        run.exit_status = platform::wait_process(*opener);
    } else {
        run.start_error = opener.error().detail;
    }
    // Covers the spawn and the wait together, on the steady clock, so a change of system time does
    // not distort it.
    run.run_time = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // A started opener counts as success, whatever its status.
    if (std::optional<std::string> notice = opener_failure_message(display_name, program, run, OpenerStatus::Ignore))
        push_notice(std::move(*notice));
}

} // namespace qov::core

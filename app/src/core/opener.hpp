// app/src/core/opener.hpp
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"

namespace qov::core {

// Handing files and links to the desktop's opener (xdg-open), started
// detached from an argument vector (never through a shell), so a target is
// only ever one argument. QOV_DISABLE_EXTERNAL_OPEN keeps both from starting
// anything; it is read afresh on every call.

constexpr std::string_view kOpenerProgram = "xdg-open";

// Opens a URL or file without waiting. With QOV_DISABLE_EXTERNAL_OPEN exactly
// "1" it does nothing and succeeds. Fails only when the opener cannot start.
// Any thread.
Result<void> open_external(std::string_view target);

// Opens a path a user asked to open, reporting through the notice queue: with
// QOV_DISABLE_EXTERNAL_OPEN holding anything not blank it queues "Not opening
// … — external opening is turned off (QOV_DISABLE_EXTERNAL_OPEN)"; otherwise
// an opener thread runs the opener and queues "Couldn't open … — … could not
// run (…)" when it cannot start. Returns at once.
void open_with_system_opener(std::string_view target);

// The thread body: runs `program` with the target, waits for it; the exit
// status is not examined.
void opener_thread(std::string target, std::string display_name, std::string program);

// How one opener run went.
struct OpenerRun {
    std::optional<std::string> start_error{};  // set: the program could not start
    std::optional<int> exit_status{};          // none: killed
    std::string error_output{};
    std::chrono::milliseconds run_time{0};
};
enum class OpenerStatus { Ignore, Examine };

// The notice for a failed run, or none: a start error always gives "Couldn't
// open … — … could not run (…)"; a finished run gives none when its status is
// ignored, 0, or the run took over 10 s, else "Couldn't open … — <reason>"
// from the first line of its error output or from its status.
std::optional<std::string> opener_failure_message(std::string_view display_name, std::string_view program,
                                                  const OpenerRun& run, OpenerStatus status);

// The target's last path component (split at '/' and '\'), or the whole
// target when it has none.
std::string opener_display_name(std::string_view target);

} // namespace qov::core

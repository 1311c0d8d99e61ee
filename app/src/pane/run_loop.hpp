// app/src/pane/run_loop.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"

namespace qov::pane {

// Project detection runs after every finished command and otherwise once
// this long after the last one started.
inline constexpr std::chrono::seconds kDetectInterval{3};

// One frame of one pane, UI thread: drains the interactive run, the plain
// command, the detection result and the agent without waiting, and asks `ctx`
// for the next repaint. Hidden panes are pumped the same way.
void pane_run_loop(Pane& pane, FrameContext& ctx, std::optional<std::uint64_t> details_pane);

// What was typed at the prompt while the running command had its echo off
// (a password) is thrown away once the echo is back on or the command has
// ended, so it is never shown in clear nor run as a command.
void forget_secret_prompt(Pane& pane);

// Ends the pane's interactive run now: its final screen goes into its block,
// which is finished with `exit_code`; the run's pseudo-terminal is closed.
void end_interactive_run(Pane& pane, std::int32_t exit_code, const platform::Clock& clock);

} // namespace qov::pane

// app/src/app/worker_reports.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/pane/pane.hpp"

namespace qov::app {

// Each frame, what orchestrating agents learn of their worker panes. Three
// walks, each over every tab in order: collect_live_worker_ids, then
// report_pane_states, then report_worker_outcomes. UI thread only.

inline constexpr std::size_t kWorkerReplyChars = 160;

struct CommandEnd {
    std::string output;
    std::optional<std::int32_t> exit_code;
};

// Built by report_pane_states, keyed by pane id, rebuilt each frame.
struct PaneStateMaps {
    std::map<std::uint64_t, std::uint8_t> states;  // 0 busy, 1 idle, 2 needs attention
    std::map<std::uint64_t, std::uint64_t> tokens;
    std::map<std::uint64_t, std::string> last_replies;
    std::map<std::uint64_t, std::vector<std::pair<std::string, std::string>>> created_pdfs;
    std::map<std::uint64_t, std::filesystem::path> directories;
    // A command pane's last finished command: its own output (the command
    // line it ran is not part of it) and its exit status.
    std::map<std::uint64_t, CommandEnd> command_ends;
    // Why a pane's work failed: an agent's turn error, a command's status.
    std::map<std::uint64_t, std::string> failures;
};

// A command-line worker that failed to start, for the frame to restart as a
// built-in agent worker in a fresh background tab.
struct RestartRecord {
    std::string name;
    std::string task;
    std::filesystem::path directory;
    std::uint64_t orchestrator_pane = 0;
    std::uint64_t worker_pane = 0;
};

// Whether a command-line worker's finished command never really started: it
// exited non-zero and its own output is a launch failure as below. A
// program that exits 0 did its work, however little it printed.
bool is_failed_launch(const CommandEnd& end, std::string_view command);

// Fewer than 80 bytes of trimmed output, or a line that is the shell's own
// error for the command line's first program ("sh: 1: claude: not found",
// "bash: claude: command not found", "zsh: command not found: claude", and the
// fish, cmd.exe and PowerShell forms; case is ignored). Such words printed by
// a program that did start are no launch failure.
bool is_launch_failure(std::string_view output, std::string_view command);

// The task quoted after " -p '" or " --full-auto '" (a shell-quoted '\'' is
// one quote); the whole line when it has neither.
std::string worker_task_from_command(std::string_view command);

void collect_live_worker_ids(const pane::PaneTree& tree, std::set<std::uint64_t>& wanted);
void report_pane_states(const pane::PaneTree& tree, const std::set<std::uint64_t>& wanted, PaneStateMaps& maps);

// `replaced` holds every pane id on either side of replaced_panes: such a
// worker was already substituted once and is never restarted again.
void report_worker_outcomes(pane::PaneTree& tree, const PaneStateMaps& maps, const std::set<std::uint64_t>& replaced,
                            std::vector<RestartRecord>& restarts);

} // namespace qov::app

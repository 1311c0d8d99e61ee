// app/src/pane/run_command.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "platform/src/process.hpp"

namespace qov::pane {

// Running one shell command in a pane, UI thread only. The pane's variables
// travel in the child's environment, never in the command text, so no other
// user can read them in the process list.

enum class RunOutcome : std::uint8_t {
    Started,      // a plain block or an interactive run is going
    Blank,        // nothing to run; no block
    Busy,         // a plain command still runs; dropped, no block
    SpawnFailed,  // the block shows "error: …" and is finished with -1
};

// A pane may keep between these many blocks, whatever the setting says.
inline constexpr std::uint64_t kMinBlockLimit = 100;
inline constexpr std::uint64_t kMaxBlockLimit = 5000;

struct RunText {
    std::string text;                                   // what the shell runs
    platform::EnvList env;                              // the pane's exportable variables, load order
    std::vector<std::string> skipped_names;             // names no shell can export
    std::optional<std::string> skipped_node_version;    // a version text that is not a plain version
};

// Shell variable names: [A-Za-z_][A-Za-z0-9_]*.
bool is_exportable_name(std::string_view name);

// [A-Za-z0-9._-]+ without "..".
bool is_plain_node_version(std::string_view version);

RunText build_run_text(const Pane& pane, std::string_view run_text);

// min(max(max_blocks, 100), 5000).
std::uint64_t block_limit(std::uint64_t max_blocks);

// Removes the oldest blocks beyond `limit`.
void trim_blocks(std::vector<shell::Block>& blocks, std::uint64_t limit);

// The screen of a new pseudo-terminal for a pane `content_width` points
// wide with an "M" `m_advance` points wide: a plain command's block or a
// program drawing a screen of its own.
enum class ConsoleKind : bool { Plain, Interactive };
shell::ScreenSize console_size(float content_width, float m_advance, ConsoleKind kind);

// The prompt's text as the command.
RunOutcome submit_prompt_command(Pane& pane, const std::string& text, FrameContext& ctx);

// Runs `command` (trimmed) in a new block: the one text the block shows,
// history keeps, Rerun runs again and the shell is given, so what is seen is
// what ran. It is classified as typed. The command starts in the
// background: until it runs, the block shows it starting and what is typed
// for it waits in order; a start that fails writes its error into the
// block when the run loop takes it. A caller that must answer at once
// whether it started (the agent's) waits for the start instead, and only
// it sees SpawnFailed.
enum class StartWait : bool { None, ForFailure };
RunOutcome run_command_in_pane(Pane& pane, std::string command, FrameContext& ctx, StartWait wait = StartWait::None);

// "error: " and why the command could not start, on a line of its own.
void note_start_error(shell::Block& block, std::string_view error);

// A "cd" to an existing directory moves the pane (canonical form); anything
// else changes nothing.
void apply_cd(Pane& pane, std::string_view text);

// The pane's folder becomes `folder`, and the one it leaves its previous
// folder; the same folder changes neither.
void move_pane_to(Pane& pane, std::filesystem::path folder);

// What a finished command's shell ended with: the pane moves to its folder
// when that exists, and takes the exported variables it set or unset, except
// the program's own and the names a .env file may not set. Nothing is taken
// from a shell that a signal ended (Ctrl+C). False when the shell left no
// state, so the caller falls back to `apply_cd`.
bool apply_shell_state(Pane& pane, const shell::PtySession& session, std::int32_t exit_code);

} // namespace qov::pane

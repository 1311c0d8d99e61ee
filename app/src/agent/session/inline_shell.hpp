// app/src/agent/session/inline_shell.hpp
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"

namespace qov::agent::session {

// Shell commands typed into the agent input. Each runs in a pseudo-terminal
// of its own and ends as a Shell card of the transcript, so the agent sees it
// in later turns. UI thread only; the terminal's threads only send events.

// A plain command's card stops growing once its output reaches this size.
inline constexpr std::size_t kInlineOutputCap = 64'000;
inline constexpr std::string_view kInlineSpawnFailure = "<failed to spawn shell>";

// `command` names the card and the history entry and is what runs, in `cwd`
// (a real directory, never the display form). Leading "!" and outer blanks
// are dropped; nothing runs when it is left empty or a plain command is
// running already. Full-screen programs, SSH and agent tools become the
// session's interactive run.
void run_inline_command(AgentSession& session, std::string_view command, const std::filesystem::path& cwd);

// What draining the inline runs asks of the caller.
struct InlinePoll {
    bool save = false;                                // a command ended
    std::optional<std::chrono::milliseconds> repaint;  // a run ended: draw its card
};

// Takes every waiting event of the interactive run, then of the plain
// command, without blocking.
InlinePoll poll_inline_shell(AgentSession& session);

// "cd", or "cd " and an argument: the pane follows it when it succeeded.
bool is_cd_command(std::string_view command);

} // namespace qov::agent::session

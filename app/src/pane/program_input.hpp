// app/src/pane/program_input.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/src/pane/pane.hpp"
#include "platform/src/clock.hpp"
#include "shell/src/pty.hpp"

namespace qov::pane {

// Bytes a view took from the user's keys, pointer, composer or voice for a
// program's terminal. Views only collect them; they are written once the
// frame's drawing is done, in the order they were taken.
struct PtyInput {
    enum class Kind : std::uint8_t { Keys, Paste };
    Kind kind = Kind::Keys;
    std::string bytes;
};
using PtyInputs = std::vector<PtyInput>;

// Keys as typed; each paste as a paste, so what the program leaves of it
// unread is dropped rather than typed at the prompt.
void write_pty_inputs(shell::PtySession& session, const PtyInputs& inputs);

// An SSH connection the user turns into an agent session: `target` is
// user@host (host alone without a user) and `options` the further arguments.
struct SshHandover {
    std::string target;
    std::vector<std::string> options;
};

// What the user asked of a program's view this frame.
struct InteractiveOutcome {
    PtyInputs input;                        // for the program, before anything below
    std::optional<SshHandover> handover;    // Ctrl+Enter in an SSH run
    bool open_explorer = false;
    bool open_review = false;
    bool voice_clicked = false;             // the belt's microphone
};

// A pane's own program: writes the input, steps the voice command (a
// transcript is pasted into the program), puts the requests on the pane; a
// handover ends the run and makes an SSH agent session the pane's agent.
void apply_program_outcome(Pane& pane, InteractiveOutcome&& outcome, const platform::Clock& clock);

// The same for the program an agent session runs from its input: a handover
// ends the run and switches the session to the remote host.
void apply_agent_run_outcome(Pane& pane, InteractiveOutcome&& outcome);

// Ctrl+C for the shell command the pane's agent session runs, if it still runs.
void interrupt_agent_shell_run(Pane& pane);

} // namespace qov::pane

// app/src/pane/view/program_view.hpp
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/pane/pane.hpp"
#include "app/src/pane/program_input.hpp"
#include "platform/src/clock.hpp"
#include "shell/src/pty.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// A program's terminal as its view keeps it: the pseudo-terminal, why it
// runs on the grid, and the size and first-output mark the view last saw.
struct ProgramTerminal {
    shell::PtySession& session;
    const shell::InteractiveKind& kind;
    std::size_t& cols;
    std::size_t& rows;
    bool& has_output;
};

// Keeps the pseudo-terminal sized to `grid_area`, follows the pointer over
// it (reports for the program, or a selection) and paints its grid, or the
// start banner until the program draws; `takes_input` says whether the
// pointer's reports and pastes go to the program. Returns what they send.
pane::PtyInputs paint_program_terminal(ui::Frame& f, ImDrawList& d, ProgramTerminal terminal, const ui::Rect& grid_area,
                                       bool focused, bool takes_input);

// The grids the program view would show over a pane's whole `rect`, for
// the size a program starts at.
ProgramScreens program_screens(ui::Frame& f, const ui::Rect& rect);

// The live screen of a full-screen program or agent tool over the pane's
// whole `rect`: keeps the pseudo-terminal sized to it, paints the grid (a
// start banner until the program draws), takes the focused pane's keys for
// the program, and for agent tools draws the belt and the composer. The
// outcome goes to pane::apply_program_outcome.
pane::InteractiveOutcome interactive_pane_ui(ui::Frame& f, pane::InteractiveRun& run, const ui::Rect& rect, bool focused);

// The live screen of a program started from the agent input, over `rect`
// (the agent panel's body): drawn and fed keys like a pane's program. The
// outcome goes to pane::apply_agent_run_outcome.
pane::InteractiveOutcome agent_run_ui(ui::Frame& f, agent::session::InteractiveRun& run, const ui::Rect& rect, bool focused);

// Terminal modes the key encoding follows.
struct InputModes {
    bool app_cursor_keys = false;  // arrows and Home/End as ESC O …
    bool bracketed_paste = false;  // pastes wrapped in ESC [200~ … ESC [201~
    bool new_line_mode = false;    // Enter sends CR LF
};

// The bytes a terminal sends for one event, empty for events the program
// does not take. Ctrl+V is the program's key (0x16): Ctrl+Shift+V and
// Shift+Insert paste. Ctrl, Alt and Shift on cursor, editing and function
// keys go as xterm's modifier parameter (ESC [1;5D for Ctrl+Left); Alt
// sends ESC before the key.
std::string encode_terminal_event(const ui::InputEvent& event, InputModes modes);
// The events in order, one string per event; a character an Alt chord
// already sent with its ESC is not sent again as text.
std::vector<std::string> encode_each_terminal_event(std::span<const ui::InputEvent> events, InputModes modes);

// `events` (this frame's, from some point on) as the bytes the program gets,
// taken out of the frame's input: keys between pastes in one write.
pane::PtyInputs take_keys_for_program(ui::Frame& f, shell::PtySession& session, std::span<const ui::InputEvent> events);

} // namespace qov::pane::view

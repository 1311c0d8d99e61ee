// app/src/app/frame/program_view.hpp
#pragma once
#include <span>
#include <string>

#include "app/src/app/pane.hpp"
#include "shell/src/pty.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// A full-screen program's screen in its pane; the focused pane's keys go to
// the program.
void draw_program_screen(ui::Frame& f, Pane& pane, bool focused);

// The bytes a key event sends to a full-screen program; empty for keys it
// does not take.
std::string program_key_bytes(const ui::InputEvent& event);

// Sends `events` (this frame's, from some point on) to the program as the
// bytes a terminal sends, taking them out of the frame's input.
void send_keys_to_program(ui::Frame& f, shell::PtySession& session, std::span<const ui::InputEvent> events);

} // namespace qov::app

// app/src/agent/ui/input/input.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::input {

// Where a send goes: nowhere, to the agent, or to the shell.
enum class SendRoute : std::uint8_t { Nothing, Prompt, Command };

// `trimmed` is the input without surrounding white space; `is_prompt` the
// classifier's answer for it (read only while autodetection is on).
SendRoute send_route(std::string_view trimmed, bool has_attachments, bool autodetect, bool shell_mode,
                     bool is_prompt);

// The line above the box that says a send will run a shell command.
enum class HintRow : std::uint8_t { Empty, ShellMark, Autodetected };
HintRow hint_row(std::string_view trimmed, bool autodetect, bool shell_mode, bool is_prompt);
// The line's height while it shows.
inline constexpr float kHintHeight = 20;

// A key pressed with exactly these modifiers (Shift+Enter is no Enter here);
// the first takes the press out of the frame's input.
bool consume_exact(::qov::ui::Frame& f, ::qov::ui::Modifiers modifiers, ImGuiKey key);
bool pressed_exact(const ::qov::ui::Frame& f, ::qov::ui::Modifiers modifiers, ImGuiKey key);

// Takes this frame's plain Enter, the one that sends; the field itself
// breaks the line at Shift+Enter, Alt+Enter and Ctrl+J.
bool read_send_key(::qov::ui::Frame& f);

// Hands the input text on: a prompt to submit_prompt, a command to the
// conversation's inline shell. While a turn runs, or when the session does
// not take a prompt, the text stays in the box as typed, ending in a line
// break; while a turn runs the note above the input says "Finish or stop this
// turn first.".
void send_agent_input(session::AgentSession& session, const std::string& cwd);
// Drops that note, or the one of a conversation still opening, once its
// reason is gone.
void clear_stale_input_note(session::AgentSession& session);

// The strip height of the attachment row for a panel `width` wide.
float attachment_strip_height(::qov::ui::Frame& f, const session::AgentSession& session, float width);

// One text row of the input's font.
float input_row_height(::qov::ui::Frame& f);

struct InputRegion {
    ::qov::ui::Rect hint;   // 0 high when hidden
    ::qov::ui::Rect strip;  // 0 high when hidden
    ::qov::ui::Rect box;
    ::qov::ui::Rect chips;
};

// The expand glyph: two short diagonals pointing out to opposite corners.
void paint_expand_glyph(ImDrawList& d, ImVec2 centre, ImU32 colour);

// The hint row, attachment row, input box (or the compose box, while open)
// and chip row of one frame.
void draw_agent_input(::qov::ui::Frame& f, session::AgentSession& session, const std::string& cwd,
                      const std::optional<std::string>& branch, const InputRegion& region, bool focused);

} // namespace qov::agent::ui::input

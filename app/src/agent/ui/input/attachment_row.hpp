// app/src/agent/ui/input/attachment_row.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::input {

// The row above the agent input: one chip per pending attachment and the
// one-line input note about the last attach action.

// Trims the text; an empty one clears the note, else it becomes the note
// (as given) with its kind.
void set_input_note(session::AgentSession& session, session::NoteKind kind, std::string_view text);
// Drops one pending attachment; the note goes with the last one.
void remove_attachment(session::AgentSession& session, std::size_t index);

// "1000 B", "2 KB", "1.5 MB".
std::string format_byte_size(std::uint64_t bytes);
// The thumbnail box's width for a preview of w × h at 44 px height, at least 24.
float thumbnail_box_width(std::uint32_t width, std::uint32_t height);
// 56 with attachments; otherwise the note's height + 10 (at least 22), or 0.
float attachment_row_height(bool has_attachments, std::optional<float> note_height);
// The width the note wraps at when no chips are shown: area width − 54, at least 80.
float note_wrap_width(float input_width);

// The row's height for this frame's layout.
float attachment_row_height(::qov::ui::Frame& f, const session::AgentSession& session, float input_width);
// Draws the row in `row` of the current area; `input_right` is the input
// area's right edge.
void draw_attachment_row(::qov::ui::Frame& f, session::AgentSession& session, ::qov::ui::Rect row, float input_right, bool light);

} // namespace qov::agent::ui::input

// app/src/pane/view/prompt_view.hpp
#pragma once
#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The pane's prompt line and the hint chip under it: Enter runs its text as
// a command (or answers the command that runs), Ctrl+Enter hands it to a new
// agent conversation, a leading "/" opens the slash menu, Up the history,
// Right accepts the grey suggestion. Keys typed before the field can take
// them are kept in its text. Draws the conversation picker and the pane's
// toast and drop hint above `bubble_floor` (the top of the pane's bottom
// zone, so they never cover the folder row between it and the field).
// What the keys do to a command, a program or the line is returned for
// pane::apply_prompt_outcome, which carries it out after drawing.
pane::PromptOutcome draw_prompt(ui::Frame& f, Pane& pane, bool focused, float bubble_floor, pane::FrameContext& ctx);

} // namespace qov::pane::view

// app/src/app/frame/prompt_view.hpp
#pragma once
#include "app/src/app/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The pane's prompt line: Enter runs its text as a command; keys typed
// before the field can take them are kept in its text.
void draw_prompt(ui::Frame& f, Pane& pane, bool focused, pane::FrameContext& ctx);

} // namespace qov::app

// app/src/app/frame/tools_session.hpp
#pragma once
#include <optional>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/tools/drive_panel.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The tools panel carried into the window. UI thread.

// Draws the tools column, then carries out its action; a Load of variables
// started this frame is bound to the focused pane, and a dragged path
// released over a pane lands there as text.
// `view_before` is the tab shown before the header was drawn this frame.
void run_tools_column(ui::Frame& f, App& app, const ui::Rect& tools, const std::optional<ui::Rect>& editor,
                      tools::ToolsView view_before);

// Each frame, whatever shows: takes what the panel's jobs sent (searches,
// listings, memory, a Load of variables) and saves a notebook due.
void step_tools_jobs(ui::Frame& f, App& app);

// What a tools panel action does to the focused pane or the status line.
void apply_tools_action(App& app, const tools::ToolsAction& action);

} // namespace qov::app

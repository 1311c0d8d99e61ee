// app/src/app/frame/review_session.hpp
#pragma once
#include "app/src/app/workspace.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The review page carried into the window. UI thread.

// While the editor's file is dragged out of the page: its path follows the
// pointer; released outside the page it opens a terminal tab titled by it.
void carry_dragged_review_file(ui::Frame& f, Workspace& ws, const ui::Rect& review_rect);

// The page's message for the agent goes to the current tab's focused pane;
// its comments are emptied once delivered. Without such a pane they stay.
void hand_review_message_to_pane(Workspace& ws);

} // namespace qov::app

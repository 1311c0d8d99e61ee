// app/src/review/view/review_view.hpp
#pragma once
#include "app/src/app/workspace.hpp"
#include "app/src/review/review_page.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// Where the page's header widgets lie for a page rectangle; the view and
// the tests share it.
struct ReviewHeaderLayout {
    ui::Rect close, full_width, refresh, base, commit, discard_all;
};
ReviewHeaderLayout review_header_layout(const ui::Rect& rect, const review::ReviewPage& page);

// A card's height from its counts, before anything is drawn.
float review_card_height(const review::DiffFile& file, bool collapsed);

// The review page, drawn from its state once a frame inside `rect`; false
// when its close button was clicked (the caller drops the page).
bool draw_code_review(ui::Frame& f, review::ReviewPage& page, const ui::Rect& rect);

// While the editor's file is dragged out of the page: its path follows the
// pointer; released outside the page it opens a terminal tab titled by it.
void carry_dragged_review_file(ui::Frame& f, Workspace& ws, const ui::Rect& review_rect);

// The page's message for the agent goes to the current tab's focused pane;
// its comments are emptied once delivered. Without such a pane they stay.
void hand_review_message_to_pane(Workspace& ws);

} // namespace qov::app

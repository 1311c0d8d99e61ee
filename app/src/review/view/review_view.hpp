// app/src/review/view/review_view.hpp
#pragma once
#include "app/src/review/review_page.hpp"
#include "ui/src/ui.hpp"

namespace qov::review::view {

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

} // namespace qov::review::view

// app/src/review/view/diff_cards.hpp
// The review page's diff cards and its list of changed files.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "app/src/review/language_support.hpp"
#include "app/src/review/review_page.hpp"
#include "ui/src/ui.hpp"

namespace qov::review::view::review_paint {

// What the cards asked for in this frame; carried out after the scroll area.
struct CardRequests {
    std::optional<std::string> toggle, jump, open;
    std::optional<std::size_t> discard;
    bool list_toggle = false;
    std::optional<review::CommentTarget> comment;
    std::optional<review::HoverRequest> hover;
};

std::string file_name(const std::string& path);
float code_char_width(ui::Frame& f);
// A Ctrl+click in the code, which asks for a definition.
bool definition_click();

// The list of changed files and every file's card, at the scroll area's
// cursor; what they ask for lands in `out`.
void draw_changed_files(ui::Frame& f, review::ReviewPage& page, CardRequests& out);
// What the cards asked for, after the scroll area.
void carry_out(review::ReviewPage& page, CardRequests& out);

} // namespace qov::review::view::review_paint

// app/src/review/view/review_paint.hpp
// The review page's colours, sizes and painting helpers, shared by the page
// and its diff cards.
#pragma once
#include <string_view>

#include "app/src/syntax/theme.hpp"
#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::app::review_paint {

inline const Themed kPrimary = theme_pair(Token::text_primary);
inline const Themed kMuted = theme_pair(Token::text_secondary);
inline const Themed kPageFill = theme_pair(Token::surface_review_page);
inline const Themed kPanelFill = theme_pair(Token::surface_review_panel);
inline const Themed kBorder = theme_pair(Token::stroke);
inline const Themed kButtonFill = theme_pair(Token::fill_neutral);
inline const Themed kHoverFill = theme_pair(Token::fill_hover_blue);
inline const Themed kAccent = theme_pair(Token::accent);
inline const Themed kDanger = theme_pair(Token::danger);
inline const Themed kSuccess = theme_pair(Token::success);
inline const Themed kCardFill = theme_pair(Token::surface_block);
inline const Themed kCardBand = theme_pair(Token::fill_band);
inline const Themed kBandRule = theme_pair(Token::border);
inline const Themed kAddedRow = theme_pair(Token::diff_added_row);
inline const Themed kAddedGutter = theme_pair(Token::diff_added_gutter);
inline const Themed kRemovedRow = theme_pair(Token::danger_fill);
inline const Themed kRemovedGutter = theme_pair(Token::diff_removed_gutter);
inline const Themed kContextGutter = theme_pair(Token::surface_output);
inline const Themed kAddedNumber = theme_pair(Token::diff_added_number);
inline const Themed kRemovedNumber = theme_pair(Token::diff_removed_number);
inline const Themed kBoxFill = theme_pair(Token::surface_card);
inline const Themed kCommitBoxFill = theme_pair(Token::fill_selected);
inline const Themed kWarning = theme_pair(Token::warning_review);
inline const Themed kPopupFill = theme_pair(Token::surface_popup);
inline const Themed kPopupBorder = theme_pair(Token::border_popup);
inline const Themed kErrorLine = theme_pair(Token::fill_error_line);
inline const Themed kPickerCurrent = theme_pair(Token::fill_picker_current);
inline const ImU32 kOnAccent = theme_colour(Token::white);

inline constexpr float kEditorHeader = 34;  // the open file's row under the title row
inline constexpr float kTitleHeight = 34, kSummaryBottom = 80, kCommentsBar = 36, kLanguageBar = 30, kBandHeight = 32, kLineHeight = 23;
inline constexpr float kHunkGap = 14, kCodeSize = 14, kCommentAddWidth = 96;
// The base button never shrinks below its smallest width; its "⌄" keeps the
// right end.
inline constexpr float kBaseMinWidth = 120, kBaseChevronRoom = 24;

ui::Rect rect_at(float cx, float cy, float w, float h);
syntax::CodeScheme code_scheme();
ImVec2 centre_of(const ui::Rect& r);
ImVec2 text_size(ui::Frame& f, ui::FontFamily family, float size, std::string_view text);
void paint_text(ui::Frame& f, ImDrawList& d, ImVec2 at, float size, ImU32 colour, std::string_view text,
                ui::FontFamily family = ui::FontFamily::Proportional);
void paint_centred(ui::Frame& f, ImDrawList& d, ImVec2 centre, float size, ImU32 colour, std::string_view text);

struct Hit {
    bool hovered = false, clicked = false;
};

// A click area at `r` in screen points; the id is mixed with the page's.
Hit hit_area(ui::Frame& f, const char* id, const ui::Rect& r, int index = 0);
// A painted button: rounded fill with a border and a centred label.
Hit painted_button(ui::Frame& f, const char* id, const ui::Rect& r, std::string_view label, float size, bool enabled,
                   ImU32 idle_ink, ImU32 hover_ink);

} // namespace qov::app::review_paint

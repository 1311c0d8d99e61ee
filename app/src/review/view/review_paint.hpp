// app/src/review/view/review_paint.hpp
// The review page's colours, sizes and painting helpers, shared by the page
// and its diff cards.
#pragma once
#include <string_view>

#include "app/src/syntax/theme.hpp"
#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::review::view::review_paint {

// Holds the palette, the measurements and the declarations of the painting helpers for the review
// page. A Themed colour is called like a function where it is painted, as in kMuted(), and yields
// an ImU32 there. Layout and painting share the sizes, so a change to one moves both the boxes and
// what is drawn in them. Hit carries the pointer's answer from a click area back to the code that
// paints it.
inline const widgets::Themed kPrimary = widgets::theme_pair(widgets::Token::text_primary);
inline const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
inline const widgets::Themed kPageFill = widgets::theme_pair(widgets::Token::surface_review_page);
inline const widgets::Themed kPanelFill = widgets::theme_pair(widgets::Token::surface_review_panel);
inline const widgets::Themed kBorder = widgets::theme_pair(widgets::Token::stroke);
inline const widgets::Themed kButtonFill = widgets::theme_pair(widgets::Token::fill_neutral);
inline const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_hover_blue);
inline const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
inline const widgets::Themed kDanger = widgets::theme_pair(widgets::Token::danger);
inline const widgets::Themed kSuccess = widgets::theme_pair(widgets::Token::success);
inline const widgets::Themed kCardFill = widgets::theme_pair(widgets::Token::surface_block);
inline const widgets::Themed kCardBand = widgets::theme_pair(widgets::Token::fill_band);
inline const widgets::Themed kBandRule = widgets::theme_pair(widgets::Token::border);
inline const widgets::Themed kAddedRow = widgets::theme_pair(widgets::Token::diff_added_row);
inline const widgets::Themed kAddedGutter = widgets::theme_pair(widgets::Token::diff_added_gutter);
inline const widgets::Themed kRemovedRow = widgets::theme_pair(widgets::Token::danger_fill);
inline const widgets::Themed kRemovedGutter = widgets::theme_pair(widgets::Token::diff_removed_gutter);
inline const widgets::Themed kContextGutter = widgets::theme_pair(widgets::Token::surface_output);
inline const widgets::Themed kAddedNumber = widgets::theme_pair(widgets::Token::diff_added_number);
inline const widgets::Themed kRemovedNumber = widgets::theme_pair(widgets::Token::diff_removed_number);
inline const widgets::Themed kBoxFill = widgets::theme_pair(widgets::Token::surface_card);
inline const widgets::Themed kCommitBoxFill = widgets::theme_pair(widgets::Token::fill_selected);
inline const widgets::Themed kWarning = widgets::theme_pair(widgets::Token::warning_review);
inline const widgets::Themed kPopupFill = widgets::theme_pair(widgets::Token::surface_popup);
inline const widgets::Themed kPopupBorder = widgets::theme_pair(widgets::Token::border_popup);
inline const widgets::Themed kErrorLine = widgets::theme_pair(widgets::Token::fill_error_line);
inline const widgets::Themed kPickerCurrent = widgets::theme_pair(widgets::Token::fill_picker_current);
// A plain colour taken once at start-up, so it is used without a call, unlike the pairs above.
inline const ImU32 kOnAccent = widgets::theme_colour(widgets::Token::white);

inline constexpr float kEditorHeader = 34;  // the open file's row under the title row
// kTitleHeight and kSummaryBottom are both measured from the page's top, so the summary row is 80
// - 34 = 46 high. The comments and language bars are taken off the bottom, while kBandHeight and
// kLineHeight enter a card's height.
inline constexpr float kTitleHeight = 34, kSummaryBottom = 80, kCommentsBar = 36, kLanguageBar = 30, kBandHeight = 32, kLineHeight = 23;
// kHunkGap goes between two hunks of a card, not after the last one.
inline constexpr float kHunkGap = 14, kCodeSize = 14, kCommentAddWidth = 96;
// The base button never shrinks below its smallest width; its "⌄" keeps the
// right end.
inline constexpr float kBaseMinWidth = 120, kBaseChevronRoom = 24;

// Centre first, then size: rect_at(100, 50, 20, 10) spans 90 to 110 across and 45 to 55 down.
ui::Rect rect_at(float cx, float cy, float w, float h);
syntax::CodeScheme code_scheme();
ImVec2 centre_of(const ui::Rect& r);
ImVec2 text_size(ui::Frame& f, ui::FontFamily family, float size, std::string_view text);
// The point given is the top left corner of the text, not its baseline.
void paint_text(ui::Frame& f, ImDrawList& d, ImVec2 at, float size, ImU32 colour, std::string_view text,
                ui::FontFamily family = ui::FontFamily::Proportional);
// Uses the proportional font; the text's measured box is centred on the point both across and
// down.
void paint_centred(ui::Frame& f, ImDrawList& d, ImVec2 centre, float size, ImU32 colour, std::string_view text);

// The pointer's answer for one area in one frame. A click counts when the button is released over
// the area, so the press itself shows as hovered without clicked.
struct Hit {
    bool hovered = false, clicked = false;
};

// A click area at `r` in screen points; the id is mixed with the page's.
Hit hit_area(ui::Frame& f, const char* id, const ui::Rect& r, int index = 0);
// A painted button: rounded fill with a border and a centred label.
Hit painted_button(ui::Frame& f, const char* id, const ui::Rect& r, std::string_view label, float size, bool enabled,
                   ImU32 idle_ink, ImU32 hover_ink);

} // namespace qov::review::view::review_paint

// app/src/review/view/review_paint.hpp
// The review page's colours, sizes and painting helpers, shared by the page
// and its diff cards.
#pragma once
#include <string_view>

#include "app/src/syntax/theme.hpp"
#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::app::review_paint {

inline const Themed kPrimary{rgb(23, 24, 27), rgb(225, 225, 225)};
inline const Themed kMuted{rgb(95, 97, 103), rgb(128, 128, 128)};
inline const Themed kPageFill{rgb(250, 250, 251), rgb(10, 12, 17)};
inline const Themed kPanelFill{rgb(242, 243, 246), rgb(17, 19, 26)};
inline const Themed kBorder{rgb(213, 214, 218), rgb(51, 51, 51)};
inline const Themed kButtonFill{rgb(228, 229, 232), rgb(62, 62, 62)};
inline const Themed kHoverFill{rgb(234, 238, 247), rgb(40, 48, 68)};
inline const Themed kAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
inline const Themed kDanger{rgb(192, 39, 44), rgb(224, 85, 85)};
inline const Themed kSuccess{rgb(15, 110, 42), rgb(61, 191, 88)};
inline const Themed kCardFill{rgb(255, 255, 255), rgb(14, 17, 24)};
inline const Themed kCardBand{rgb(242, 243, 246), rgb(20, 24, 33)};
inline const Themed kBandRule{rgb(216, 217, 220), rgb(36, 36, 36)};
inline const Themed kAddedRow{rgb(223, 245, 230), rgb(14, 43, 28)};
inline const Themed kAddedGutter{rgb(210, 240, 220), rgb(9, 33, 20)};
inline const Themed kRemovedRow{rgb(251, 227, 229), rgb(51, 20, 22)};
inline const Themed kRemovedGutter{rgb(247, 216, 219), rgb(40, 14, 17)};
inline const Themed kContextGutter{rgb(247, 248, 250), rgb(12, 14, 19)};
inline const Themed kAddedNumber{rgb(23, 107, 60), rgb(78, 154, 106)};
inline const Themed kRemovedNumber{rgb(160, 44, 51), rgb(168, 82, 85)};
inline const Themed kBoxFill{rgb(255, 255, 255), rgb(22, 22, 22)};
inline const Themed kCommitBoxFill{rgb(223, 225, 230), rgb(46, 46, 46)};
inline const Themed kWarning{rgb(154, 103, 0), rgb(229, 181, 92)};
inline const Themed kPopupFill{rgb(255, 255, 255), rgb(30, 34, 46)};
inline const Themed kPopupBorder{rgb(205, 210, 221), rgb(48, 56, 80)};
inline const Themed kErrorLine{rgb(253, 236, 237), rgb(58, 24, 28)};
inline const Themed kPickerCurrent{rgb(47, 99, 148), rgb(93, 130, 168)};
inline constexpr ImU32 kOnAccent = IM_COL32(255, 255, 255, 255);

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

// app/src/pane/view/pane_layout.hpp
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/src/pane/pane.hpp"

namespace qov::pane::view {

// Geometry of the pane tree and of one pane's drawing, in points. Pure; no
// toolkit, so every size is tested without a window.

// A split's two halves and its divider: `position` is the divider's centre
// along the split axis (x for Right, y for Down); a one-point gap is left
// for the divider line between the halves.
struct SplitRects {
    Rect first;
    Rect second;
    float position = 0;
};
SplitRects split_rects(const Rect& rect, SplitDir dir, float ratio);

// The strip a divider senses the pointer on: 7 points thick across the
// whole rectangle.
inline constexpr float kDividerHalfStrip = 3.5f;
Rect divider_strip(const Rect& rect, SplitDir dir, float position);

// The pane's close button, 18 × 18, 8 points in from its top-right corner.
inline constexpr float kPaneCloseSize = 18;
Rect pane_close_rect(const Rect& pane);
// The width a header across the pane's top leaves free at its right while
// the close button is shown, so that no control of its lies under it.
inline constexpr float kPaneCloseReserve = 8 + kPaneCloseSize + 6;
// Half the diagonal of each arm of its cross.
inline constexpr float kPaneCloseArm = 3.656f;

// Whether the close button is offered: the tab holds two or more panes, no
// full-screen program runs in the pane, and its agent (if any) runs no
// inline shell command.
bool pane_offers_close(const Pane& pane, bool show_close);

// The prompt grows with the lines of its text up to this many; more scroll.
inline constexpr std::size_t kPromptMostLines = 8;
// The lines the prompt shows for its text, 1 to kPromptMostLines.
std::size_t prompt_shown_lines(std::string_view text);
// The prompt's font size for the settings' font size.
float prompt_font_size(float font_size);

// Height of the terminal view's bottom zone (chip bar, prompt, hint chips)
// for the settings' font size, kept within 12–20: 127 at size 15 with a
// one-line prompt, one prompt line more for each further line shown.
float bottom_zone_height(float font_size, std::size_t prompt_lines = 1);
// What is left above it for the block list, never negative.
float block_list_height(const Rect& pane, float font_size, std::size_t prompt_lines = 1);

// The focus marker: a right triangle with its right angle on the pane's
// right edge at the top of the bottom zone, legs of 10 points.
inline constexpr float kFocusMarkerLeg = 10;
struct Triangle {
    std::array<float, 6> xy{};  // three corners
};
Triangle focus_marker(const Rect& pane, float list_height);

// Where a compact block header's directory label goes beside a command of
// `command_width` in `room` points: on the command's row while the command
// keeps at least half the row, else on a row of its own under it; `wrap`
// is the width the command wraps at.
struct CompactLabelPlace {
    float wrap = 0;
    bool below = false;
};
CompactLabelPlace compact_label_place(float room, float command_width, float label_width);

// The empty-pane card is 296 points high, 322 with the sentence about
// saved conversations; it sits at the bottom of the block-list area.
inline constexpr float kEmptyCardHeight = 296, kEmptyCardHeightWithSummary = 322;
float empty_card_top_space(float available_height, bool has_summary);

// A conversation card's title fitted to max(40, row width − 98): whole when
// it fits, else cut a character at a time and ended with "…"; "…" alone
// when one character or none would be left. `width_of` measures a text.
inline constexpr float kCardTitleMinRoom = 40, kCardTitleInset = 34, kCardTitleRightReserve = 64;
std::string fit_card_title(std::string_view text, float row_width, const std::function<float(std::string_view)>& width_of);

// The background pill's outline: the text colour with each channel, alpha
// included, scaled by 0.55, rounded and kept within 0–255.
struct Channels {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Channels&) const = default;
};
Channels pill_outline(Channels text);

} // namespace qov::pane::view

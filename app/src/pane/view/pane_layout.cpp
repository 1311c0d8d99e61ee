// app/src/pane/view/pane_layout.cpp
#include "app/src/pane/view/pane_layout.hpp"

#include <algorithm>
#include <cmath>

#include "platform/src/text.hpp"

namespace qov::pane::view {

namespace {

// Computes rectangles, heights and fitted text from plain numbers and keeps no state between
// calls. The vertical sizes build on one another: the clamped font size gives the prompt's font
// size and the bottom zone's height, and block_list_height is what the zone leaves of the pane.
// focus_marker expects that same height, or it would not sit on the zone's edge.
constexpr float kDividerGap = 0.5f;
constexpr float kCloseInsetRight = 8, kCloseInsetTop = 6;
constexpr float kZoneBase = 92, kZonePerPoint = 2.5f;
constexpr float kFontMin = 12, kFontMax = 20;
constexpr float kPillOutlineScale = 0.55f;

// A NaN fails both comparisons in std::clamp and would pass through into the heights, so it is
// caught first.
float clamped_font(float font_size) {
    if (!(font_size == font_size)) return kFontMin;  // NaN
    return std::clamp(font_size, kFontMin, kFontMax);
}

} // namespace

// For x from 0 to 201 at ratio 0.5 the divider is at 100.5, the first half ends at 100 and the
// second starts at 101. The ratio is not clamped here.
SplitRects split_rects(const Rect& rect, SplitDir dir, float ratio) {
    SplitRects out{rect, rect, 0};
    if (dir == SplitDir::Right) {
        out.position = rect.min_x + (rect.max_x - rect.min_x) * ratio;
        out.first.max_x = out.position - kDividerGap;
        out.second.min_x = out.position + kDividerGap;
    } else {
        out.position = rect.min_y + (rect.max_y - rect.min_y) * ratio;
        out.first.max_y = out.position - kDividerGap;
        out.second.min_y = out.position + kDividerGap;
    }
    return out;
}

// Thicker than the gap, so it reaches 3 points into each half.
Rect divider_strip(const Rect& rect, SplitDir dir, float position) {
    Rect strip = rect;
    if (dir == SplitDir::Right) {
        strip.min_x = position - kDividerHalfStrip;
        strip.max_x = position + kDividerHalfStrip;
    } else {
        strip.min_y = position - kDividerHalfStrip;
        strip.max_y = position + kDividerHalfStrip;
    }
    return strip;
}

// A pane with its right edge at 400 and top at 50 gives x 374 to 392 and y 56 to 74.
Rect pane_close_rect(const Rect& pane) {
    const float right = pane.max_x - kCloseInsetRight, top = pane.min_y + kCloseInsetTop;
    return Rect{right - kPaneCloseSize, top, right, top + kPaneCloseSize};
}

bool pane_offers_close(const Pane& pane, bool show_close) {
    if (!show_close || pane.interactive) return false;
    // Closing would kill the agent's command without asking.
    return !pane.agent || (!pane.agent->interactive_run && !pane.agent->shell_run);
}

// Counts line feeds, not wrapped rows: empty text gives 1, and "ls" with a line feed after it
// gives 2.
std::size_t prompt_shown_lines(std::string_view text) {
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return std::min(breaks + 1, kPromptMostLines);
}

float prompt_font_size(float font_size) { return clamped_font(font_size) - 1 + 0.5f; }

// Size 15 with three lines gives 127 + 2 × 14.5 = 156.
float bottom_zone_height(float font_size, std::size_t prompt_lines) {
    const float zone = (clamped_font(font_size) - 1) * kZonePerPoint + kZoneBase;
    // Clamping to at least 1 before subtracting keeps a count of 0 from wrapping round.
    const float more = static_cast<float>(std::clamp<std::size_t>(prompt_lines, 1, kPromptMostLines) - 1);
    return more > 0 ? zone + more * prompt_font_size(font_size) : zone;
}

float block_list_height(const Rect& pane, float font_size, std::size_t prompt_lines) {
    return std::max(0.0f, (pane.max_y - pane.min_y) - bottom_zone_height(font_size, prompt_lines));
}

Triangle focus_marker(const Rect& pane, float list_height) {
    const float right = pane.max_x, top = pane.min_y + list_height;
    return Triangle{{right, top, right - kFocusMarkerLeg, top, right, top + kFocusMarkerLeg}};
}

// In 400 points, a command of 300 and a label of 120 share the row, wrapping at 280; a label of
// 220 would leave 180, under half, and goes below. A command of 50 still fits beside it.
CompactLabelPlace compact_label_place(float room, float command_width, float label_width) {
    if (command_width + label_width <= room || room - label_width >= room / 2)
        return CompactLabelPlace{std::max(1.0f, room - label_width), false};
    return CompactLabelPlace{std::max(1.0f, room), true};
}

float empty_card_top_space(float available_height, bool has_summary) {
    const float card = has_summary ? kEmptyCardHeightWithSummary : kEmptyCardHeight;
    return std::max(0.0f, available_height - card - 1);
}

// A row of 200 leaves 102 for the title.
std::string fit_card_title(std::string_view text, float row_width,
                           const std::function<float(std::string_view)>& width_of) {
    const float room = std::max(kCardTitleMinRoom, row_width - kCardTitleInset - kCardTitleRightReserve);
    if (width_of(text) <= room) return std::string(text);
    // Drop the last character, one at a time, until the rest and "…" fit.
    std::string_view rest = text;
    // "abcd" is tried as "abc…" and "ab…"; the next cut leaves one character, so "…" is returned
    // without being measured, which also ends the loop.
    while (true) {
        rest = rest.substr(0, platform::previous_utf8_char(rest, rest.size()));
        if (platform::char_count(rest) <= 1) return "…";
        const std::string candidate = std::string(rest) + "…";
        if (width_of(candidate) <= room) return candidate;
    }
}

// A channel of 255 becomes 140.
Channels pill_outline(Channels text) {
    auto scale = [](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(channel * kPillOutlineScale), 0L, 255L));
    };
    return Channels{scale(text.r), scale(text.g), scale(text.b), scale(text.a)};
}

} // namespace qov::pane::view

// app/src/agent/ui/panel/layout.hpp
#pragma once
#include <optional>

namespace qov::agent::ui::panel {

struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const Box&) const = default;
};

inline constexpr float kHeaderHeight = 34, kStatusHeight = 30, kChipsHeight = 32;
inline constexpr float kBannerHeight = 30, kCardHeight = 186, kMinTranscript = 80, kDetailsWidth = 232;

struct PanelMetrics {
    float top = 0;  // the header's bottom edge
    float status_h = kStatusHeight;
    float hint_h = 0;
    float strip_h = 0;
    float input_h = 34;
    float chips_h = kChipsHeight;
    float banner_h = 0;
    float card_h = 0;
    bool plan_wanted = false;
    bool details_wanted = false;
    bool details_blocked = false;
};

struct PanelLayout {
    Box transcript;
    std::optional<Box> plan;
    std::optional<Box> details;
    std::optional<Box> banner;
    std::optional<Box> card;
    Box status;
    float transcript_end = 0;  // where the status row starts
};

// The regions of one frame of the agent panel, each clipped to `panel`.
PanelLayout agent_panel_layout(const Box& panel, const PanelMetrics& metrics);

// Where the header's pieces go. A narrow panel first takes the title off
// the centre into the room between the sides, then drops "for terminal",
// then the two marks at the right (they do nothing), then cuts the title,
// and last leaves it out; nothing overlaps.
struct HeaderLayout {
    Box esc;                  // the Esc hint's click area
    bool esc_label = true;    // "for terminal" after the key cap
    std::optional<Box> title;  // the star and the title
    float title_start = 0;    // where the title's text starts
    float title_room = 0;     // the width its text may take
    Box info;                 // the ⓘ button
    std::optional<Box> marks;  // the three dots and the line glyph
};
HeaderLayout agent_header_layout(const Box& panel, float title_width);

// The input box's height: `measured` is the last laid-out text height, `row`
// one text row; the transcript always keeps its 80 px.
float agent_input_height(const Box& panel, bool compose_open, float measured, float row, float hint_h,
                         float strip_h);

} // namespace qov::agent::ui::panel

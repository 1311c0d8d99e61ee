// app/src/feature_info/feature_info.hpp
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "ui/src/ui.hpp"

namespace qov::feature_info {

// The built-in table of the window's features, each under a dotted key
// ("review.refresh"), and the card a widget shows when the pointer rests on
// it. UI thread.

struct FeatureInfo {
    std::string_view key;
    std::string_view title;
    std::string_view body;
    std::string_view great_for;
    std::vector<std::string_view> keys;  // one key cap each; empty for most rows
};

std::span<const FeatureInfo> feature_infos();
// The row whose key equals `key` byte for byte.
const FeatureInfo* find_feature_info(std::string_view key);

// How long the pointer rests on a widget before its card shows.
inline constexpr double kFeatureDwellSeconds = 0.45;

// Where the card goes for a widget: above it (anchored by its bottom centre)
// when there is room for it, else below (by its top centre); the centre kept
// 158 points inside the screen's sides.
struct FeatureCardPlacement {
    ImVec2 anchor;
    bool below = false;
};
FeatureCardPlacement feature_card_placement(const ui::Rect& screen, const ui::Rect& widget);

// Called once a frame after the widget drew itself, with its id, rectangle
// and whether it is hovered: after 0.45 s of hovering the card of `key` is
// shown in the tooltip layer. A click on the widget hides the card until the
// pointer leaves it; leaving the widget for one frame restarts the wait; an
// unknown key shows nothing.
void show_feature_info(ui::Frame& f, ImGuiID widget, const ui::Rect& rect, bool hovered, std::string_view key,
                       bool light);

} // namespace qov::feature_info

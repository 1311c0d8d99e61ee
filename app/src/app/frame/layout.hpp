// app/src/app/frame/layout.hpp
#pragma once
#include <optional>

#include "app/src/pane/pane.hpp"

namespace qov::app {

// The central area's columns, left to right over the full height. Pure; no
// toolkit. Widths are in points.

enum class ReviewMode : std::uint8_t { None = 0, Split = 1, Full = 2 };

struct LayoutOptions {
    ReviewMode mode = ReviewMode::None;
    float review_fraction = 0.72f;  // wished share of the width left to the review page (Split)
    float tools_width = 290.0f;
    bool tab_bar = false;
    bool tools = false;
    bool drive_editor = false;
};

struct CentralLayout {
    std::optional<pane::Rect> sidebar_rect;
    std::optional<pane::Rect> tools_rect;
    std::optional<pane::Rect> drive_editor_rect;
    std::optional<pane::Rect> panes_rect;
    std::optional<pane::Rect> review_rect;
};

// Below these widths a column is not placed.
inline constexpr float kTabBarMinWidth = 300;
inline constexpr float kToolsMinRest = 520;
inline constexpr float kDriveEditorMinRest = 400;  // for the editor beside the panes
inline constexpr float kDriveEditorMinWidth = 280;
inline constexpr float kReviewSplitMinRest = 500;
inline constexpr float kToolsWidthFloor = 200;
inline constexpr float kToolsRightReserve = 320;  // the panes keep at least this much beside the tools column

CentralLayout central_layout(const pane::Rect& area, const LayoutOptions& options);

// The session details card: 310 points wide at the pane's right edge, from
// its top (35 points lower in an agent pane, below its header) to its
// bottom, over the pane's own content: either pane of a split holds it. None
// when the pane is narrower than the card.
inline constexpr float kDetailsCardWidth = 310;
enum class DetailsCardPane : bool { Terminal, Agent };
std::optional<pane::Rect> details_card_rect(const pane::Rect& pane, DetailsCardPane kind);

// What a divider drag at `fraction` (0.12–0.88 of the central width) stores.
float tools_width_from_drag(float fraction, float central_width);
float review_split_from_drag(float fraction);

} // namespace qov::app

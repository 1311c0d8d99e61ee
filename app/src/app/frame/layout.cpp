// app/src/app/frame/layout.cpp
#include "app/src/app/frame/layout.hpp"

#include <algorithm>

namespace qov::app {

namespace {

// lo wins when hi < lo.
float clamp_low_wins(float v, float lo, float hi) { return std::max(std::min(std::max(v, lo), hi), lo); }

pane::Rect column(const pane::Rect& area, float left, float right) { return pane::Rect{left, area.min_y, right, area.max_y}; }

} // namespace

// Columns are cut from left to right: `left` is the edge of what is still free, and each `take`
// hands out a strip and moves it on. A rect left empty means that column is not shown.
CentralLayout central_layout(const pane::Rect& area, const LayoutOptions& options) {
    CentralLayout out;
    const float width = area.max_x - area.min_x;
    const float height = area.max_y - area.min_y;
    // Written as negations so that a NaN size returns the empty layout too.
    if (!(width > 0) || !(height > 0)) return out;
    if (options.mode == ReviewMode::Full) {
        out.review_rect = area;
        return out;
    }
    float left = area.min_x;
    auto rest = [&] { return area.max_x - left; };
    auto take = [&](float w) {
        pane::Rect r = column(area, left, left + w);
        left += w;
        return r;
    };
    // Width 300 gives a sidebar of 180, 600 gives 240, and from 610 on it stays at 250.
    if (options.tab_bar && width >= kTabBarMinWidth)
        out.sidebar_rect = take(std::min(width - 120, clamp_low_wins(width - 360, 180, 250)));
    if (options.tools) {
        if (rest() >= kToolsMinRest) {
            // With 520 left the upper bound is 200, so a wished 290 becomes 200; with 800 left it
            // stays 290.
            float tools = clamp_low_wins(options.tools_width, kToolsWidthFloor, rest() - kToolsRightReserve);
            // What the user opened shows: an open editor narrows the tools
            // column, down to its floor, so that the panes keep their room.
            if (options.drive_editor) tools = std::max(kToolsWidthFloor, std::min(tools, rest() - kDriveEditorMinRest));
            out.tools_rect = take(tools);
        }
        // With 400 left the editor gets 280 and 120 remain for the panes.
        if (options.drive_editor && rest() >= kDriveEditorMinRest)
            out.drive_editor_rect = take(std::min(rest() - 120, clamp_low_wins(rest() - 280, 280, 390)));
        else if (options.drive_editor && out.tools_rect && rest() >= kDriveEditorMinWidth)
            out.drive_editor_rect = take(rest());  // in the panes' place
    }
    // An editor that took the panes' place leaves nothing, so neither panes nor review are placed.
    if (!(rest() > 0)) return out;
    if (options.mode == ReviewMode::None) {
        out.panes_rect = column(area, left, area.max_x);
        return out;
    }
    const float r = rest();
    if (r >= kReviewSplitMinRest) {
        // For r = 1000 and a fraction of 0.72 the review gets 720. For r = 500 the wished 360
        // rises to 380, leaving the panes 120; the inner max keeps the upper bound from falling
        // below 380 when r is under 600.
        const float review = std::min(r - 120, clamp_low_wins(options.review_fraction * r, 380, std::max(r - 220, 380.0f)));
        out.panes_rect = column(area, left, area.max_x - review);
        out.review_rect = column(area, area.max_x - review, area.max_x);
    } else {
        out.review_rect = column(area, left, area.max_x);
    }
    return out;
}

std::optional<pane::Rect> details_card_rect(const pane::Rect& pane, DetailsCardPane kind) {
    if (!(pane.max_x - pane.min_x >= kDetailsCardWidth)) return std::nullopt;
    // Capped at the pane's bottom, so an agent pane 30 points high yields a card of no height,
    // which is refused below.
    const float top = std::min(pane.min_y + (kind == DetailsCardPane::Agent ? 35.0f : 0.0f), pane.max_y);
    const pane::Rect card{pane.max_x - kDetailsCardWidth, top, pane.max_x, pane.max_y};
    if (!(card.max_y > card.min_y)) return std::nullopt;
    return card;
}

// At a central width of 1000, a fraction of 0.88 stores 680, which keeps the right reserve; at 400
// the floor of 200 wins over the reserve.
float tools_width_from_drag(float fraction, float central_width) {
    return std::max(std::min(fraction * central_width, std::max(central_width - kToolsRightReserve, kToolsWidthFloor)),
                    kToolsWidthFloor);
}

// The review page lies right of the divider, hence 1 - fraction: 0.4 stores 0.6, while 0.12 is
// held at 0.85.
float review_split_from_drag(float fraction) { return std::min(0.85f, std::max(0.25f, 1 - fraction)); }

} // namespace qov::app

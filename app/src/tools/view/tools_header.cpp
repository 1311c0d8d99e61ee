// app/src/tools/view/tools_header.cpp
#include "app/src/tools/view/tools_header.hpp"

#include <string>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "imgui.h"

namespace qov::tools::view {
namespace {

// Draws the row of tab icons and the close cross as immediate-mode items, and writes what was
// clicked straight into the panel state. Each icon is an invisible button that supplies the input,
// with its background and a glyph of plain strokes painted over the same place. The selected tab
// is read from `panel.view` for each icon, so the row keeps no state of its own. Colours are
// looked up while painting, which lets a theme change show in the next frame.
const widgets::Themed kSelectedFill = widgets::theme_pair(widgets::Token::fill_inverse);
const widgets::Themed kSelectedInk = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_highlight);
const widgets::Themed kInk = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kCloseHover = widgets::theme_pair(widgets::Token::text_primary);

// One line width for the glyph outlines and the close cross, so that the row looks even.
constexpr float kStroke = 1.3f;

// Each glyph is drawn in a 14 × 14 box around `c`.
void paint_glyph(ImDrawList& draw, tools::ToolsView view, ImVec2 c, ImU32 ink) {
    switch (view) {
    case tools::ToolsView::Conversations:
        // A speech bubble: a rounded box 12 wide and 9 high, with a short slanted line below it as
        // the tail.
        draw.AddRect(ImVec2(c.x - 6, c.y - 5.5f), ImVec2(c.x + 6, c.y + 3.5f), ink, 3, 0, kStroke);
        draw.AddLine(ImVec2(c.x - 3, c.y + 3.5f), ImVec2(c.x - 4.5f, c.y + 6.5f), ink, kStroke);
        break;
    case tools::ToolsView::Explorer: {
        // The corners run from the lower left round the folder's tab. The closed flag draws the
        // bottom edge from the last point back to the first.
        const ImVec2 points[] = {{c.x - 7, c.y + 5}, {c.x - 7, c.y - 5}, {c.x - 2.5f, c.y - 5},
                                 {c.x - 1, c.y - 3}, {c.x + 7, c.y - 3}, {c.x + 7, c.y + 5}};
        draw.AddPolyline(points, 6, ink, ImDrawFlags_Closed, kStroke);
        break;
    }
    case tools::ToolsView::Search:
        // The ring's lower right lies about 4.5 × 0.707 = 3.2 from its centre, that is at c + 1.7,
        // so the handle starting at c + 1.8 just touches it.
        draw.AddCircle(ImVec2(c.x - 1.5f, c.y - 1.5f), 4.5f, ink, 0, kStroke);
        draw.AddLine(ImVec2(c.x + 1.8f, c.y + 1.8f), ImVec2(c.x + 6, c.y + 6), ink, kStroke);
        break;
    case tools::ToolsView::Drive:
        draw.AddRect(ImVec2(c.x - 7, c.y - 5), ImVec2(c.x + 7, c.y + 5), ink, 2.5f, 0, kStroke);
        draw.AddLine(ImVec2(c.x - 7, c.y + 1), ImVec2(c.x + 7, c.y + 1), ink, kStroke);
        draw.AddCircleFilled(ImVec2(c.x + 4, c.y + 3), 1.1f, ink);
        break;
    case tools::ToolsView::Memory:
        // The centres lie 2.24 left and right of `c` and the radius is 4.2, so the two rings
        // overlap by about 3.9 around the middle line.
        draw.AddCircle(ImVec2(c.x - 7 + 14 * 0.34f, c.y), 14 * 0.3f, ink, 0, kStroke);
        draw.AddCircle(ImVec2(c.x - 7 + 14 * 0.66f, c.y), 14 * 0.3f, ink, 0, kStroke);
        draw.AddLine(ImVec2(c.x, c.y - 6), ImVec2(c.x, c.y + 6), ink, kStroke);
        break;
    }
}

} // namespace

void draw_tools_header(ui::Frame& f, tools::ToolsPanel& panel, const ui::Rect& tools) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float cy = tools.min.y + kToolsHeaderHeight / 2;
    for (std::size_t i = 0; i < tools::kToolsViews.size(); ++i) {
        const tools::ToolsView view = tools::kToolsViews[i];
        // Centres are 30 apart, at 23, 53, 83 and so on from the left edge. With buttons 24 wide,
        // neighbours keep 6 points between them.
        const ImVec2 c(tools.min.x + 23 + 30 * static_cast<float>(i), cy);
        ImGui::SetCursorScreenPos(ImVec2(c.x - 12, c.y - 12));
        // The index makes each ID distinct; two buttons with the same ID would share their click
        // state.
        const bool clicked = ImGui::InvisibleButton(("tools_icon" + std::to_string(i)).c_str(), ImVec2(24, 24));
        widgets::show_item_feature_info(f, tools::tools_view_feature_key(view));
        const bool hovered = ImGui::IsItemHovered();
        // ImGui's item queries answer for the last item submitted, so the rectangle has to be
        // taken before the next button.
        const ui::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        const bool selected = view == panel.view;
        if (hovered) {
            f.set_cursor(ui::CursorIcon::PointingHand);
            widgets::tooltip_below(f, rect, tools::tools_view_label(view));
        }
        // The draw list paints in the order of its calls, so the background goes in before the
        // glyph that lies on it.
        if (selected) draw.AddRectFilled(rect.min, rect.max, kSelectedFill(), 6);
        else if (hovered) draw.AddRectFilled(rect.min, rect.max, kHoverFill(), 5);
        paint_glyph(draw, view, c, selected ? kSelectedInk() : kInk());
        // `selected` was read before this change, so the clicked icon gets its fill in the next
        // frame. A click on the tab already selected neither moves the focus nor saves.
        if (clicked && !selected) {
            panel.view = view;
            panel.focus_search = true;
            tools::save_tools_panel_state(panel);
        }
    }
    const ImVec2 close(tools.max.x - 18, cy);
    ImGui::SetCursorScreenPos(ImVec2(close.x - 10, close.y - 10));
    const bool clicked = ImGui::InvisibleButton("tools_close", ImVec2(20, 20));
    widgets::show_item_feature_info(f, "tools.close");
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        widgets::tooltip_below(f, ui::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, "Close panel");
    }
    const ImU32 ink = hovered ? kCloseHover() : kInk();
    // Two diagonals, each spanning 7.6 points across and down, cross at the centre of the 20-point
    // button.
    draw.AddLine(ImVec2(close.x - 3.8f, close.y - 3.8f), ImVec2(close.x + 3.8f, close.y + 3.8f), ink, kStroke);
    draw.AddLine(ImVec2(close.x - 3.8f, close.y + 3.8f), ImVec2(close.x + 3.8f, close.y - 3.8f), ink, kStroke);
    // The settings keep the panel open for the next start.
    if (clicked) panel.open = false;
}

} // namespace qov::tools::view

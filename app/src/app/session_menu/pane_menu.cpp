// app/src/app/session_menu/pane_menu.cpp
#include "app/src/app/session_menu/pane_menu.hpp"

#include <string>
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/pane_tree.hpp"

namespace qov::app {

namespace {

// Draws the session menu of a pane and reports the item chosen this frame; carrying it out is left
// to the caller. A backdrop goes in first to catch clicks outside, then the items are stacked in
// one group whose height gives the panel its size. The helpers rely on the zero item spacing set
// around that group, so the gaps are exactly the heights passed to `space`.
const widgets::Themed kMenuFill = widgets::theme_pair(widgets::Token::surface_popup);
const widgets::Themed kMenuBorder = widgets::theme_pair(widgets::Token::border_popup);
const widgets::Themed kRowHover = widgets::theme_pair(widgets::Token::fill_hover_blue);
const widgets::Themed kRowInk = widgets::theme_pair(widgets::Token::text_primary);

constexpr float kMenuWidth = 210, kRowHeight = 30, kRowTextSize = 13, kRowTextInset = 12;
constexpr float kSwatchCell = 20, kSwatchGap = 7, kSwatchRadius = 9, kSwatchHoverRadius = 10.5f;

void space(float height) { ImGui::Dummy(ImVec2(kMenuWidth, height)); }

bool menu_item(ui::Frame& f, std::string_view label) {
    // The id comes from the label, so two items of the menu must not share one.
    ImGui::PushID(("ctx_item" + std::string(label)).c_str());
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(kMenuWidth, kRowHeight));
    ImGui::PopID();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) d.AddRectFilled(min, max, kRowHover(), 4);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kRowTextSize, label);
    d.AddText(f.font(ui::FontFamily::Proportional, kRowTextSize), kRowTextSize,
              ImVec2(min.x + kRowTextInset, min.y + (kRowHeight - ext.y) / 2), kRowInk(), label.data(),
              label.data() + label.size());
    return clicked;
}

void separator() {
    space(3);
    widgets::draw_menu_separator(kMenuWidth);
    space(3);
}

std::optional<pane::Rgba> colour_swatches(std::uint64_t pane_id) {
    std::optional<pane::Rgba> chosen;
    // A left margin of 10; the first swatch follows it with no gap, the others with 7 between
    // them.
    ImGui::Dummy(ImVec2(10, kSwatchCell));
    for (const pane::Rgba& colour : tab_colours(widgets::light_theme())) {
        // The first swatch is recognised by its address, which relies on `tab_colours` handing out
        // the same storage on each call.
        ImGui::SameLine(0, &colour == tab_colours(widgets::light_theme()).data() ? 0 : kSwatchGap);
        ImGui::PushID(static_cast<int>(pane_id));
        // Packs the colour into one number as the id: (255, 128, 0) gives 16744448. The colours of
        // a theme must therefore differ in red, green or blue.
        ImGui::PushID(colour.r << 16 | colour.g << 8 | colour.b);
        if (ImGui::InvisibleButton("swatch", ImVec2(kSwatchCell, kSwatchCell))) chosen = colour;
        ImGui::PopID();
        ImGui::PopID();
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 c(min.x + kSwatchCell / 2, min.y + kSwatchCell / 2);
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImU32 fill = widgets::rgb(colour.r, colour.g, colour.b, colour.a);
        // Hovering enlarges the painted circle but not its cell, so the neighbours do not move.
        if (ImGui::IsItemHovered()) {
            d.AddCircleFilled(c, kSwatchHoverRadius, fill);
            d.AddCircle(c, kSwatchHoverRadius, IM_COL32_WHITE, 0, 1.5f);
        } else {
            d.AddCircleFilled(c, kSwatchRadius, fill);
        }
    }
    return chosen;
}

} // namespace

// Background tabs are not counted: one ordinary tab with a single pane next to two background tabs
// still gives true. A second pane or a second ordinary tab gives false.
bool is_last_session(const Workspace& ws, std::uint64_t pane_id) {
    std::size_t ordinary = 0;
    for (const pane::Tab& tab : ws.tabs) ordinary += tab.background ? 0 : 1;
    for (const pane::Tab& tab : ws.tabs) {
        if (!tree_contains_pane(tab.root, pane_id)) continue;
        return !tab.background && count_panes(tab.root) < 2 && ordinary < 2;
    }
    return false;
}

std::optional<SessionMenuAction> show_session_context_menu(ui::Frame& f, const PaneMenu& menu, bool last_session) {
    using Kind = SessionMenuAction::Kind;
    if (!menu.open) return std::nullopt;
    if (widgets::show_popup_area(f, "pane_menu_backdrop")) return SessionMenuAction{Kind::Dismiss, menu.pane_id, {}};
    std::optional<SessionMenuAction> action;
    if (f.begin_area(ui::area("pane_menu", ui::Layer::Tooltip).at(ImVec2(menu.anchor.x, menu.anchor.y)))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // The panel's height is known only after the items are laid out. They go into channel 1,
        // the fill and border follow in channel 0, and the merge puts channel 0 underneath.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::BeginGroup();
        space(6);
        if (menu_item(f, "Rename")) action = SessionMenuAction{Kind::Rename, menu.pane_id, {}};
        // Just the label changes; both wordings give the same Close action.
        if (menu_item(f, last_session ? "Close and start a fresh session" : "Close"))
            action = SessionMenuAction{Kind::Close, menu.pane_id, {}};
        separator();
        if (menu_item(f, "Session details")) action = SessionMenuAction{Kind::Details, menu.pane_id, {}};
        separator();
        space(6);
        if (std::optional<pane::Rgba> colour = colour_swatches(menu.pane_id))
            action = SessionMenuAction{Kind::SetColor, menu.pane_id, *colour};
        space(8);
        ImGui::EndGroup();
        ImGui::PopStyleVar();
        // Read straight after EndGroup, where the last item is the whole group.
        const ImVec2 bottom(top.x + kMenuWidth, ImGui::GetItemRectMax().y);
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(top, bottom, kMenuFill(), 7);
        d.AddRect(top, bottom, kMenuBorder(), 7, 0, 1.0f);
        d.ChannelsMerge();
    }
    // Called whether or not the area began, so it stays outside the block.
    f.end_area();
    return action;
}

} // namespace qov::app

// app/src/pane/view/block_menu.cpp
#include "app/src/pane/view/block_menu.hpp"

#include <string>

#include "app/src/widgets/theme.hpp"
#include "imgui_internal.h"

namespace qov::pane::view {
namespace {

// These are called as functions where a row or button is drawn, so the colour is looked up at each
// use instead of being stored here.
const widgets::Themed kRowInk = widgets::theme_pair(widgets::Token::text_block);
const widgets::Themed kShortcutInk = widgets::theme_pair(widgets::Token::text_block_muted);
const widgets::Themed kRowHover = widgets::theme_pair(widgets::Token::fill_row_hover_overlay);

constexpr float kRowHeight = 22;
// A floor, not a fixed width: block_menu_item widens a row to the space available when that is
// larger.
constexpr float kMenuMinWidth = 230;
constexpr float kIconSize = 18;

// The menu sets item spacing to zero before calling this, so the two 3-pixel dummies are the only
// gap around the line.
void menu_separator() {
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
}

// A frameless text button with a transparent fill.
bool icon_button(ui::Frame& f, std::string_view glyph, ImU32 ink, std::string_view id, ImVec2 at) {
    // Placement is absolute, so the caller decides where each button goes and the normal layout
    // flow plays no part.
    ImGui::SetCursorScreenPos(at);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kIconSize));
    ImGui::PushStyleColor(ImGuiCol_Button, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kRowHover());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kRowHover());
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    // The 3 pixels on each side are the 6 that icon_width adds; change both together or the
    // buttons will overlap or drift apart.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 0));
    // Only the part before "##" is shown, but the whole string forms the widget id, which must be
    // unique within the current id scope.
    const std::string label = std::string(glyph) + "##" + std::string(id);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    return clicked;
}

float icon_width(ui::Frame& f, std::string_view glyph) {
    return f.text_extent(ui::FontFamily::Proportional, kIconSize, glyph).x + 6;
}

} // namespace

// An invisible button takes the click and advances the layout, then the row is painted over its
// rectangle. The id comes from the label, so two rows in one menu must not share a label. Text is
// centred by its measured height: 14 pixels high in a 22-pixel row starts 4 pixels down.
bool block_menu_item(ui::Frame& f, std::string_view label, std::string_view shortcut) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, kMenuMinWidth);
    const std::string id = "##" + std::string(label);
    const bool chosen = ImGui::InvisibleButton(id.c_str(), ImVec2(width, kRowHeight));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + width, at.y + kRowHeight);
    if (ImGui::IsItemHovered()) draw.AddRectFilled(at, end, kRowHover(), 4);
    const ImVec2 label_size = f.text_extent(ui::FontFamily::Proportional, 13, label);
    draw.AddText(f.font(ui::FontFamily::Proportional, 13), 13, ImVec2(at.x + 8, at.y + (kRowHeight - label_size.y) / 2),
                 kRowInk(), label.data(), label.data() + label.size());
    if (!shortcut.empty()) {
        const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 12, shortcut);
        draw.AddText(f.font(ui::FontFamily::Proportional, 12), 12,
                     ImVec2(end.x - 8 - size.x, at.y + (kRowHeight - size.y) / 2), kShortcutInk(), shortcut.data(),
                     shortcut.data() + shortcut.size());
    }
    return chosen;
}

// Draws every row even after one is chosen, and reports the outcome for the caller to act on:
// either an action to apply, or just handled when Escape was pressed or text went to the
// clipboard. It doesn't close the popup itself.
BlockMenuResult block_context_menu(ui::Frame& f, const shell::Block& block, bool bookmarked,
                                   const SelectedText& selected_text) {
    BlockMenuResult result;
    // The toolkit closes popups on Escape only with keyboard navigation on.
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) result.handled = true;
    // Without spacing the rows touch, leaving no dead strip between them. The loop must not return
    // early, or this push would stay unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    for (const block_view::BlockMenuRow& row : block_view::block_context_menu_rows(bookmarked)) {
        if (row.separator_before) menu_separator();
        if (!block_menu_item(f, row.label, row.shortcut)) continue;
        // Copy prefers the text selected with the mouse; with nothing selected it falls through to
        // the block's own choice below.
        if (row.entry == block_view::BlockMenuEntry::Copy) {
            if (std::string selection = selected_text(); !selection.empty()) {
                f.copy_text(std::move(selection));
                result = BlockMenuResult{.handled = true};
                continue;
            }
        }
        const block_view::BlockMenuChoice choice = block_view::choose_block_menu_entry(block, row.entry);
        if (const auto* copy = std::get_if<block_view::ClipboardText>(&choice)) {
            f.copy_text(copy->text);
            result = BlockMenuResult{.handled = true};
        } else {
            result = BlockMenuResult{.action = std::get<block_view::BlockAction>(choice)};
        }
    }
    ImGui::PopStyleVar();
    return result;
}

// Sums the same widths that block_action_menu steps by, so the total matches the row it draws.
float block_action_buttons_width(ui::Frame& f) {
    float width = 0;
    for (const block_view::BlockActionButton& button : block_view::kBlockActionButtons) width += icon_width(f, button.glyph);
    return width;
}

// Lays the buttons out leftwards from right, so the first table entry is the rightmost: with right
// at 500 and 24-pixel buttons, they start at 476, then 452. The slot is written only when an
// action is chosen, and filter_on is flipped in place.
void block_action_menu(ui::Frame& f, const shell::Block& block, bool bookmarked, float right,
                       std::optional<block_view::BlockAction>& slot, bool& filter_on, ImU32 accent,
                       const SelectedText& selected_text) {
    // The block's id in the name gives each card its own popup.
    const std::string popup = "block_action_menu" + std::to_string(block.id);
    const ImGuiID popup_id = ImGui::GetID(popup.c_str());
    // A press outside the popup closes it before the "⋮" button sees its
    // click: remember whether it was open while the button was up.
    bool& open_before_press = f.memory<bool>(ImGui::GetID("menu_open_before_press"));
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) open_before_press = ImGui::IsPopupOpen(popup_id, 0);

    const ImU32 idle = kShortcutInk();
    const float top = ImGui::GetCursorScreenPos().y;
    float x = right;
    std::optional<ImVec2> open_at;
    for (const block_view::BlockActionButton& button : block_view::kBlockActionButtons) {
        x -= icon_width(f, button.glyph);
        // The filter button is recognised by the glyph of the table's second entry, so reordering
        // that table moves the role to another button.
        const bool is_filter = button.glyph == block_view::kBlockActionButtons[1].glyph;
        const ImU32 ink = is_filter && filter_on ? accent : idle;
        const bool clicked = icon_button(f, button.glyph, ink, button.glyph, ImVec2(x, top));
        // Reads the last submitted item, so nothing may be drawn between the button and this line.
        const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
        if (ImGui::IsItemHovered()) {
            // The precision argument bounds the print, since a string view need not end in a null.
            if (!button.tooltip.empty()) ImGui::SetTooltip("%.*s", int(button.tooltip.size()), button.tooltip.data());
            if (button.entry) f.set_cursor(ui::CursorIcon::PointingHand);
        }
        if (!clicked) continue;
        if (button.entry) {
            // A button's entry must yield an action; one that yields clipboard text would make
            // std::get throw.
            slot = std::get<block_view::BlockAction>(block_view::choose_block_menu_entry(block, *button.entry));
        } else if (is_filter) {
            filter_on = !filter_on;
        } else if (!open_before_press) {
            ImGui::OpenPopup(popup_id);
            open_at = below;
        }
    }
    // Applies to the next window begun, so it waits until the loop and its tooltips are finished.
    // It is set only on the frame that opens the menu.
    if (open_at) ImGui::SetNextWindowPos(*open_at);
    if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                          ImGuiWindowFlags_NoSavedSettings)) {
        const BlockMenuResult result = block_context_menu(f, block, bookmarked, selected_text);
        // A menu action replaces one set by a button this frame; Escape or a copy leaves the slot
        // as it was.
        if (result.action) slot = result.action;
        if (result.is_done()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

} // namespace qov::pane::view

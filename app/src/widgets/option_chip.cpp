// app/src/widgets/option_chip.cpp
#include "app/src/widgets/option_chip.hpp"

#include <string>

#include "app/src/widgets/theme.hpp"

namespace qov::widgets {

namespace {

// Lays out and paints a chip whose size follows from its texts. Both texts are measured first, the
// chip's size is derived from them, an invisible button of that size takes the input, and the
// shapes are then painted over it. The caller owns the selection: the chip only shows the flag it
// is given and reports the click.
constexpr float kLabelSize = 11.5f, kBadgeSize = 9.5f;
constexpr float kPadX = 8, kPadY = 4, kBadgeGap = 6, kBadgeMarginX = 4, kBadgeMarginY = 1;

// The selected chip takes the inverted colours, so its dark text reads on it.
const Themed kSelectedFill = theme_pair(Token::fill_inverse);
const Themed kHoverFill = theme_pair(Token::fill_chip_hover);
const Themed kLabel = theme_pair(Token::text_primary);
const Themed kLabelSelected = theme_pair(Token::surface);
const Themed kBadgeText = theme_pair(Token::text_on_neutral);
const Themed kBadgeBorder = theme_pair(Token::border_strong);

} // namespace

bool draw_option_chip(ui::Frame& f, std::string_view id, std::string_view label, std::string_view badge,
                      bool selected) {
    const ImVec2 label_ext = f.text_extent(ui::FontFamily::Proportional, kLabelSize, label);
    const ImVec2 badge_ext = f.text_extent(ui::FontFamily::Proportional, kBadgeSize, badge);
    // An empty badge takes neither width nor gap. With a label 40 wide and badge text 20 wide, the
    // badge is 28 and the chip 16 + 40 + 6 + 28 = 90.
    const float badge_w = badge.empty() ? 0 : badge_ext.x + kBadgeMarginX * 2;
    const float badge_h = badge_ext.y + kBadgeMarginY * 2;
    const ImVec2 size(kPadX * 2 + label_ext.x + (badge.empty() ? 0 : kBadgeGap + badge_w),
                      kPadY * 2 + std::max(label_ext.y, badge_h));
    // Read before the button is submitted, since that moves the cursor on to the next item.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // ImGui wants a null-terminated ID, which a view does not promise, hence the copy. Chips in
    // the same ID scope need different IDs.
    const bool clicked = ImGui::InvisibleButton(std::string(id).c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // Selection wins over hover, so a selected chip looks the same under the pointer.
    if (selected) d.AddRectFilled(min, max, kSelectedFill(), 6);
    else if (hovered) d.AddRectFilled(min, max, kHoverFill(), 6);
    // Label and badge are both centred on this height, so they line up although their text sizes
    // differ.
    const float mid = (min.y + max.y) / 2;
    d.AddText(f.font(ui::FontFamily::Proportional, kLabelSize), kLabelSize, ImVec2(min.x + kPadX, mid - label_ext.y / 2),
              selected ? kLabelSelected() : kLabel(), label.data(), label.data() + label.size());
    if (!badge.empty()) {
        const ImVec2 badge_min(min.x + kPadX + label_ext.x + kBadgeGap, mid - badge_h / 2);
        const ImVec2 badge_max(badge_min.x + badge_w, badge_min.y + badge_h);
        d.AddRect(badge_min, badge_max, kBadgeBorder(), 3, 0, 1);
        d.AddText(f.font(ui::FontFamily::Proportional, kBadgeSize), kBadgeSize,
                  ImVec2(badge_min.x + kBadgeMarginX, badge_min.y + kBadgeMarginY),
                  selected ? kLabelSelected() : kBadgeText(), badge.data(), badge.data() + badge.size());
    }
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    return clicked;
}

} // namespace qov::widgets

// app/src/app/settings_view/inbox_view.cpp
#include "app/src/app/settings_view/inbox_view.hpp"

#include <algorithm>
#include <string>

#include "app/src/widgets/settings_ink.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"

namespace qov::app {

namespace {

using widgets::settings_ink::kField;
using widgets::settings_ink::kFieldBorder;
using widgets::settings_ink::kHover;
using widgets::settings_ink::kPrimary;
using widgets::settings_ink::kWeak;

using Clock = std::chrono::steady_clock;

// Draws the notifications popup and reports what was clicked, leaving the notification centre
// itself unchanged. show_notifications_popup submits the backdrop first and stops there if that
// dismisses the popup; otherwise it places a card near the anchor and fills it with the header,
// the count chip and either the list or an empty message. The helpers reserve room with an ImGui
// item and then paint over it through the window's draw list. Results gather in one InboxClicks,
// which the caller acts on.
constexpr float kContentWidth = 330, kPad = 10, kRadius = 9;
constexpr float kWindowMargin = 8;
constexpr float kRowHeight = 50, kListMaxHeight = 360;
constexpr float kChipHeight = 21, kChipPadX = 10;
constexpr std::size_t kBodyChars = 46;

const widgets::Themed kChip = widgets::theme_pair(widgets::Token::fill_selected);
// The toolkit blends straight alpha: #6c6d6e and #121212 premultiplied at
// 128 are these colours at half opacity.
const widgets::Themed kRowSeparator = widgets::theme_pair(widgets::Token::separator_row);

// Looks the theme up on each call, so a switch of theme recolours the marks on the next frame.
ImU32 kind_colour(core::NotificationKind kind) {
    const core::Rgb c = notification_colour(kind, widgets::light_theme() ? core::Palette::Light : core::Palette::Dark);
    return widgets::rgb(c.r, c.g, c.b);
}

// `left_middle` is the text's left edge and its vertical centre, so texts of different sizes line
// up on one y. AddText wants the top, hence half the height is taken off: 12-high text centred on
// 15 starts at 9.
void text_at(ImDrawList& d, ui::Frame& f, ui::FontFamily family, float size, ImVec2 left_middle, ImU32 colour,
             const std::string& text) {
    const ImVec2 extent = f.text_extent(family, size, text);
    d.AddText(f.font(family, size), size, ImVec2(left_middle.x, left_middle.y - extent.y / 2), colour, text.c_str());
}

// Two filled diamonds through the centre, one tall and one wide.
void paint_kind_star(ImDrawList& d, ImVec2 c, ImU32 colour) {
    // Half-lengths of the arms, so each diamond is 9 by 3. The corners of both run clockwise on
    // screen, the winding ImGui's anti-aliased fill expects.
    constexpr float kLong = 4.5f, kShort = 1.5f;
    d.AddQuadFilled(ImVec2(c.x, c.y - kLong), ImVec2(c.x + kShort, c.y), ImVec2(c.x, c.y + kLong),
                    ImVec2(c.x - kShort, c.y), colour);
    d.AddQuadFilled(ImVec2(c.x - kLong, c.y), ImVec2(c.x, c.y - kShort), ImVec2(c.x + kLong, c.y),
                    ImVec2(c.x, c.y + kShort), colour);
}

bool draw_notification_row(ui::Frame& f, const core::Notification& n, Clock::time_point now) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // ImGui tells rows apart by this ID, so ids must be unique within the list. The part after ##
    // is never shown.
    const std::string id = "##notification" + std::to_string(n.id);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    // Rows scrolled out of view skip the measuring and painting. This must come after the button,
    // which gives the row its height; leaving earlier would shorten the scroll range.
    if (!ImGui::IsItemVisible()) return clicked;
    const float right = at.x + width, bottom = at.y + kRowHeight;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (hovered) {
        d.AddRectFilled(at, ImVec2(right, bottom), kHover(), 6);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    paint_kind_star(d, ImVec2(at.x + 16, at.y + 15), kind_colour(n.kind));

    constexpr float kAgeSize = 9.5f, kTitleSize = 12, kBodySize = 10.5f;
    // The age is measured before the title is cut, because its width decides how many characters
    // the title may keep.
    const std::string age = core::notification_age_text(now - n.time);
    const ImVec2 age_extent = f.text_extent(ui::FontFamily::Proportional, kAgeSize, age);
    // Right-aligned 6 in from the row's edge, so a longer age grows to the left.
    text_at(d, f, ui::FontFamily::Proportional, kAgeSize, ImVec2(right - 6 - age_extent.x, at.y + 15), kWeak(), age);
    const std::string title = platform::ellipsize(n.title, core::notification_title_limit(width, age_extent.x));
    text_at(d, f, ui::FontFamily::Bold, kTitleSize, ImVec2(at.x + 30, at.y + 15), n.read ? kWeak() : kPrimary(), title);
    // The body has its line to itself, so a fixed limit of 46 characters does, whatever the row's
    // width.
    text_at(d, f, ui::FontFamily::Proportional, kBodySize, ImVec2(at.x + 30, at.y + 33), kWeak(),
            platform::ellipsize(n.text, kBodyChars));
    d.AddLine(ImVec2(at.x + 4, bottom), ImVec2(right - 4, bottom), kRowSeparator(), 1);
    return clicked;
}

// "Notifications" with "Mark all as read" at the row's right end; true when
// the button was clicked.
bool draw_inbox_header(ui::Frame& f) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::TextUnformatted("Notifications");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Must be read straight after the title, while that is still the last item; after the button
    // it would give the button's size.
    const float title_height = ImGui::GetItemRectSize().y;

    constexpr float kButtonSize = 10.5f;
    constexpr ImVec2 kButtonPad(4, 1);
    const char* label = "Mark all as read";
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, kButtonSize, label);
    const ImVec2 size(extent.x + 2 * kButtonPad.x, extent.y + 2 * kButtonPad.y);
    // Right-aligned to the fixed content width and centred on the title's height. A label 80 wide
    // makes the button 88 wide with its padding, so it starts 242 from the row's left.
    const ImVec2 button(row.x + kContentWidth - size.x, row.y + (title_height - size.y) / 2);
    // The place below the title, put back at the end so that what follows is laid out as if the
    // button weren't there.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(button);
    const bool clicked = ImGui::InvisibleButton("##mark_all_read", size);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        d.AddRectFilled(button, ImVec2(button.x + size.x, button.y + size.y), kHover(), 4);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    d.AddText(f.font(ui::FontFamily::Proportional, kButtonSize), kButtonSize,
              ImVec2(button.x + kButtonPad.x, button.y + kButtonPad.y), kWeak(), label);
    ImGui::SetCursorScreenPos(after);
    return clicked;
}

// "All tabs (n)" in a rounded chip; it does not react to clicks.
void draw_inbox_filter_chip(ui::Frame& f, std::size_t count) {
    constexpr float kSize = 10.5f;
    const std::string text = "All tabs (" + std::to_string(count) + ")";
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, kSize, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 max(at.x + extent.x + 2 * kChipPadX, at.y + kChipHeight);
    // A Dummy takes up room but no clicks. The corner is read before it, because it moves the
    // cursor.
    ImGui::Dummy(ImVec2(max.x - at.x, kChipHeight));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, max, kChip(), 6);
    text_at(d, f, ui::FontFamily::Proportional, kSize, ImVec2(at.x + kChipPadX, at.y + kChipHeight / 2), kPrimary(),
            text);
}

void draw_inbox_empty(ui::Frame& f) {
    constexpr float kSize = 11.5f;
    const char* text = "No notifications";
    ImGui::Dummy(ImVec2(0, 10));
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, kSize, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Claims the full content width, not just the text's, so the card is as wide when empty as
    // with a list. Text 100 wide is then centred by starting 115 in.
    ImGui::Dummy(ImVec2(kContentWidth, extent.y));
    ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, kSize), kSize,
                                        ImVec2(at.x + (kContentWidth - extent.x) / 2, at.y), kWeak(), text);
    ImGui::Dummy(ImVec2(0, 10));
}

// Newest first in a scroll area of at most 360 points; the clicked row's pane.
std::optional<std::uint64_t> draw_notification_list(ui::Frame& f, const core::NotificationCentre& centre,
                                                    Clock::time_point now) {
    std::optional<std::uint64_t> clicked;
    // Three rows give 150; eight would need 400 and are held to 360, so the list scrolls. The sum
    // is right only while rows are exactly kRowHeight high with no spacing between them, which the
    // style below ensures. An empty list must not get here: ImGui reads a height of 0 as "use all
    // the room left".
    const float height = std::min(kListMaxHeight, kRowHeight * static_cast<float>(centre.items.size()));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Lets the card's own fill show through behind the rows.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, widgets::theme_colour(widgets::Token::transparent));
    if (ImGui::BeginChild("inbox_list", ImVec2(kContentWidth, height))) {
        // Walks backwards, which relies on new notifications being appended at the end.
        for (auto it = centre.items.rbegin(); it != centre.items.rend(); ++it)
            if (draw_notification_row(f, *it, now)) clicked = it->pane_id;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return clicked;
}

void draw_notifications_popup(ui::Frame& f, const core::NotificationCentre& centre, Clock::time_point now,
                              InboxClicks& clicks) {
    // The click is only recorded here, so the rows below are still drawn with their old read state
    // in this frame.
    clicks.mark_all = draw_inbox_header(f);
    ImGui::Dummy(ImVec2(0, 3));
    // The count covers read notifications as well as unread ones.
    draw_inbox_filter_chip(f, centre.items.size());
    ImGui::Dummy(ImVec2(0, 6));
    if (centre.items.empty()) draw_inbox_empty(f);
    else clicks.pane = draw_notification_list(f, centre, now);
}

} // namespace

InboxClicks show_notifications_popup(ui::Frame& f, const core::NotificationCentre& centre, ImVec2 anchor,
                                     Clock::time_point now) {
    InboxClicks clicks;
    // A dismissal returns at once without drawing the popup, so it is never reported together with
    // a row or button click.
    if (widgets::show_popup_area(f, "inbox_backdrop")) {
        clicks.dismissed = true;
        return clicks;
    }
    // The title bar keeps the anchor 8 points from the left edge; a window
    // narrower than the popup keeps that edge rather than the right one.
    const ui::Rect screen = f.screen_rect();
    // 350 in all: the content width and 10 of padding on either side.
    const float outer = kContentWidth + 2 * kPad;
    // The right limit is applied first and the left one last, so the left wins when both can't
    // hold. In a window 800 wide an anchor at 600 moves to 442; in one 300 wide the right limit
    // would be -58, and the popup sits at 8.
    const float x = std::max(screen.min.x + kWindowMargin, std::min(anchor.x, screen.max.x - kWindowMargin - outer));
    // No vertical spacing, so the Dummy gaps inside are the exact distances. It is pushed before
    // the area opens and popped after it closes, so it covers the whole card.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    if (f.begin_area(ui::area("inbox", ui::Layer::Foreground).at(ImVec2(x, anchor.y)))) {
        widgets::card_behind(kContentWidth, ImVec2(kPad, kPad), kRadius, kField(), kFieldBorder(),
                    [&] { draw_notifications_popup(f, centre, now, clicks); });
    }
    // Called whether or not the area opened. If it didn't, the returned clicks are empty.
    f.end_area();
    ImGui::PopStyleVar();
    return clicks;
}

} // namespace qov::app

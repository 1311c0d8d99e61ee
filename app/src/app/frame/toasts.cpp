// app/src/app/frame/toasts.cpp
#include "app/src/app/frame/toasts.hpp"

#include <algorithm>
#include <string>

#include "app/src/app/frame/theme.hpp"
#include "app/src/app/frame/widgets.hpp"
#include "app/src/text_helpers.hpp"

namespace qov::app {

namespace {

// Draws two kinds of toast, each in an area of its own: a short status text and a notification
// card with two buttons. The status toast measures its text first and paints the box to fit; the
// card lays out its contents first and paints the background behind them afterwards. Neither keeps
// state or a timer here, so a toast shows for as long as the caller goes on calling, and the
// card's clicks are only reported back.
constexpr float kToastTop = 48;
constexpr float kNotificationWidth = 320;
constexpr float kNotificationTop = 60;

ImU32 to_colour(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }
Palette palette() { return light_theme() ? Palette::Light : Palette::Dark; }

} // namespace

// The share of the window takes over above a width of 400; at 1000 the result is 550.
float status_toast_width(float window_width) { return std::max(220.0f, 0.55f * window_width); }

void show_status_toast(ui::Frame& f, std::string_view text) {
    const ui::Rect screen = f.screen_rect();
    const float width = status_toast_width(screen.width());
    const ImU32 fill = to_colour(status_toast_fill(palette()));
    const ImU32 ink = light_theme() ? rgb(245, 245, 246) : rgb(12, 12, 12);
    constexpr float kPadX = 14, kPadY = 8, kSize = 12.5f;
    // The wrap width must match the one given to AddText below, or the box would not fit the drawn
    // lines.
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kSize, text, width - 2 * kPadX);
    const ImVec2 top_centre((screen.min.x + screen.max.x) / 2, screen.min.y + kToastTop);
    if (f.begin_area(ui::area("menu_notice", ui::Layer::Foreground).at(top_centre, ImVec2(0.5f, 0)).passive())) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Short text shrinks the box: text 100 wide gives a box of 128, even where 550 is allowed.
        const float box_w = std::min(width, ext.x + 2 * kPadX);
        const ImVec2 max(at.x + box_w, at.y + ext.y + 2 * kPadY);
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(at, max, fill, 8);
        d.AddText(f.font(ui::FontFamily::Proportional, kSize), kSize, ImVec2(at.x + kPadX, at.y + kPadY), ink,
                  text.data(), text.data() + text.size(), width - 2 * kPadX);
        // Draw list calls take up no layout space, so this item gives the area its size.
        ImGui::Dummy(ImVec2(max.x - at.x, max.y - at.y));
    }
    f.end_area();
}

// Both flags stay false when the area is not drawn.
ToastClicks show_notification_toast(ui::Frame& f, const Notification& n) {
    ToastClicks out;
    const ui::Rect screen = f.screen_rect();
    const ImU32 kind = to_colour(notification_colour(n.kind, palette()));
    const Themed card{rgb(255, 255, 255), rgb(0x16, 0x16, 0x16)};
    const Themed bright{rgb(0x17, 0x18, 0x1B), rgb(0xE1, 0xE1, 0xE1)};
    const Themed secondary{rgb(0x5F, 0x61, 0x67), rgb(0x80, 0x80, 0x80)};
    const ImVec2 pos(screen.max.x - kNotificationWidth - 16, screen.min.y + kNotificationTop);
    if (f.begin_area(ui::area("notif_flash", ui::Layer::Tooltip).at(pos))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // The card's height is known only after layout, so contents go to channel 1 now and the
        // background to channel 0 later, ending up behind them.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        constexpr float kPad = 12;
        ImGui::SetCursorScreenPos(ImVec2(top_left.x + kPad, top_left.y + kPad));
        // The group makes the whole block count as one item, whose lower edge is read after
        // EndGroup.
        ImGui::BeginGroup();
        const std::string mark(notification_mark(n.kind)), heading(notification_heading(n.kind));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
        // Passing the text through "%s" keeps a percent sign in it from being read as a format.
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kind), "%s", mark.c_str());
        ImGui::PopFont();
        ImGui::SameLine();
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(bright()), "%s", heading.c_str());
        ImGui::PopFont();
        ImGui::SameLine(kNotificationWidth - 18 + kPad);
        out.dismissed = close_button(f, "notif_close", 18, 11);
        ImGui::PushFont(f.font(ui::FontFamily::Bold, 11.5f));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(bright()), "%s", ellipsize(n.title, 40).c_str());
        ImGui::PopFont();
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(secondary()), "%s", ellipsize(n.text, 48).c_str());
        ImGui::PopFont();
        // Holds the group to at least the full width, however short the texts are.
        ImGui::Dummy(ImVec2(kNotificationWidth, 6));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
        out.clicked = ImGui::Button("Open conversation");
        ImGui::PopFont();
        ImGui::EndGroup();
        // Must be read before the next Dummy, which would become the last item.
        const ImVec2 max(top_left.x + kNotificationWidth + 2 * kPad, ImGui::GetItemRectMax().y + kPad);
        ImGui::Dummy(ImVec2(0, kPad));
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(top_left, max, card(), 9);
        const float k = 0.6f;
        // Scales alpha along with the three colours, giving an alpha of 153.
        d.AddRect(top_left, max, IM_COL32(((kind >> 0) & 0xFF) * k, ((kind >> 8) & 0xFF) * k, ((kind >> 16) & 0xFF) * k, 255 * k),
                  9, 0, 1);
        // Joins the channels again before the area ends, background first.
        d.ChannelsMerge();
    }
    f.end_area();
    return out;
}

} // namespace qov::app

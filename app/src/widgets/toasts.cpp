// app/src/widgets/toasts.cpp
#include "app/src/widgets/toasts.hpp"

#include <algorithm>
#include <string>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"

namespace qov::widgets {

namespace {

// Paints two kinds of floating card: a passive status line centred near the top, and a
// notification card at the upper right with a close button and sometimes a button to open its
// conversation. The status text is measured first, so its card can be sized and moved clear of the
// headers before it is drawn. The notification is laid out first and its background added
// afterwards, once its height is known. Neither keeps state here; clicks go back to the caller.
constexpr float kNoticeTop = 48;  // 8 under the 40-point title bar
constexpr float kNoticeGap = 8;
constexpr float kNotificationWidth = 320;  // the whole card, margins included
constexpr float kNotificationRightGap = 16;
constexpr float kNotificationTop = 60;
constexpr float kNotificationPad = 12;

const Themed kCardFill = theme_pair(Token::surface_card);
const Themed kNoticeOutline = theme_pair(Token::border);
const Themed kBright = theme_pair(Token::text_primary);
const Themed kSecondary = theme_pair(Token::text_secondary);
// The toolkit blends straight alpha: these are the accent at 56 and 128 of 255.
const Themed kButtonFill = theme_pair(Token::accent_soft);
const Themed kButtonOutline = theme_pair(Token::accent_outline);

// The alpha left out defaults to 255, so the kind's colour is opaque here; only the card's outline
// thins it.
ImU32 to_colour(core::Rgb c) { return rgb(c.r, c.g, c.b); }
ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }
core::Palette palette() { return light_theme() ? core::Palette::Light : core::Palette::Dark; }

// The kind colour with all four premultiplied channels at 0.6 is, in straight
// alpha, the same colour at 0.6 opacity.
ImU32 outline_colour(ImU32 kind) { return (kind & ~IM_COL32_A_MASK) | (153u << IM_COL32_A_SHIFT); }

// The pops must match the pushes, three colours, two style variables and one font, or the style
// would leak into whatever is drawn next.
bool open_conversation_button(ui::Frame& f) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, vec(kButtonFill()));
    ImGui::PushStyleColor(ImGuiCol_Border, vec(kButtonOutline()));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(kBright()));
    const bool clicked = ImGui::Button("Open conversation");
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    return clicked;
}

} // namespace

// Takes 55% of the window but at least 220: a window 800 wide gives 440, and from 400 down it
// stays at 220.
float status_toast_width(float window_width) { return std::max(220.0f, 0.55f * window_width); }

// Finds the first height at which the centred toast covers no header. Example: a toast 30 high
// starts at 48 and meets a header from 40 to 70 across the window. It moves to 70 + 8 = 78, and
// the next pass finds nothing covered and stops.
float status_toast_top(const ui::Rect& screen, ImVec2 size, std::span<const ui::Rect> headers) {
    const float left = (screen.min.x + screen.max.x - size.x) / 2, right = left + size.x;
    float top = screen.min.y + kNoticeTop;
    // Each pass moves below one header it covers; a header is passed once.
    for (std::size_t pass = 0; pass <= headers.size(); ++pass) {
        // The comparisons are strict, so a toast that merely touches a header's edge does not
        // count as covering it.
        const auto covered = std::find_if(headers.begin(), headers.end(), [&](const ui::Rect& h) {
            return h.min.x < right && left < h.max.x && h.min.y < top + size.y && top < h.max.y;
        });
        if (covered == headers.end()) break;
        top = covered->max.y + kNoticeGap;
    }
    return top;
}

void show_status_toast(ui::Frame& f, std::string_view text, std::span<const ui::Rect> headers) {
    const ui::Rect screen = f.screen_rect();
    const float wrap = status_toast_width(screen.width());
    constexpr float kPadX = 14, kPadY = 8, kSize = 12.5f;
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kSize, text, wrap);
    // The text's width is capped at the wrap width, so short texts get a narrow card and long ones
    // grow downwards.
    const ImVec2 card(std::min(wrap, ext.x) + 2 * kPadX, ext.y + 2 * kPadY);
    const ImVec2 top_centre((screen.min.x + screen.max.x) / 2, status_toast_top(screen, card, headers));
    // The pivot (0.5, 0) places the middle of the card's top edge at the point. `end_area` runs
    // whether or not the area was opened.
    if (f.begin_area(ui::area("menu_notice", ui::Layer::Foreground).at(top_centre, ImVec2(0.5f, 0)).passive())) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 max(at.x + std::min(wrap, ext.x) + 2 * kPadX, at.y + ext.y + 2 * kPadY);
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(at, max, kCardFill(), 8);
        d.AddRect(at, max, kNoticeOutline(), 8, 0, 1);
        d.AddText(f.font(ui::FontFamily::Proportional, kSize), kSize, ImVec2(at.x + kPadX, at.y + kPadY), kBright(),
                  text.data(), text.data() + text.size(), wrap);
        // Shapes on the draw list take no room in the layout, so this claims the card's size for
        // the area.
        ImGui::Dummy(ImVec2(max.x - at.x, max.y - at.y));
    }
    f.end_area();
}

ToastClicks show_notification_toast(ui::Frame& f, const core::Notification& n) {
    ToastClicks out;
    const ui::Rect screen = f.screen_rect();
    const ImU32 kind = to_colour(core::notification_colour(n.kind, palette()));
    const float body = kNotificationWidth - 2 * kNotificationPad;
    // Measured from the right edge: on a screen 1280 wide the card starts at 1280 − 320 − 16 =
    // 944.
    const ImVec2 pos(screen.max.x - kNotificationWidth - kNotificationRightGap, screen.min.y + kNotificationTop);
    if (f.begin_area(ui::area("notif_flash", ui::Layer::Tooltip).at(pos))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // The content goes into channel 1 and the card into channel 0. Merging puts channel 0
        // underneath, although its height is known only after the content.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(top_left.x + kNotificationPad, top_left.y + kNotificationPad));
        // The group turns the whole content into one item, so that its bottom edge can be read
        // back after it ends.
        ImGui::BeginGroup();
        const std::string mark(core::notification_mark(n.kind)), heading(core::notification_heading(n.kind));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
        // The text goes in as an argument to "%s", so a percent sign in it is not read as a
        // format.
        ImGui::TextColored(vec(kind), "%s", mark.c_str());
        ImGui::PopFont();
        ImGui::SameLine();
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
        ImGui::TextColored(vec(kBright()), "%s", heading.c_str());
        ImGui::PopFont();
        ImGui::SameLine(body - 18 + kNotificationPad);
        out.dismissed = close_button(f, "notif_close", 18, 11);
        ImGui::PushFont(f.font(ui::FontFamily::Bold, 11.5f));
        ImGui::TextColored(vec(kBright()), "%s", platform::ellipsize(n.title, 40).c_str());
        ImGui::PopFont();
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
        ImGui::PushTextWrapPos(top_left.x + kNotificationPad + body);
        ImGui::TextColored(vec(kSecondary()), "%s", platform::ellipsize(n.text, 48).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        // Besides the 6 points of space, its width of 296 keeps the group that wide when the texts
        // are short.
        ImGui::Dummy(ImVec2(body, 6));
        if (core::notification_opens_conversation(n.kind)) out.clicked = open_conversation_button(f);
        ImGui::EndGroup();
        // This has to be read right after the group ends, while the group is still the last item;
        // the spacer below would replace it.
        const ImVec2 max(top_left.x + kNotificationWidth, ImGui::GetItemRectMax().y + kNotificationPad);
        // Claims the bottom margin, since the painted card alone would not make the area taller.
        ImGui::Dummy(ImVec2(0, kNotificationPad));
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(top_left, max, kCardFill(), 9);
        d.AddRect(top_left, max, outline_colour(kind), 9, 0, 1);
        d.ChannelsMerge();
    }
    f.end_area();
    return out;
}

} // namespace qov::widgets

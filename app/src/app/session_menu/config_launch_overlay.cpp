// app/src/app/session_menu/config_launch_overlay.cpp
#include "app/src/app/session_menu/config_launch_overlay.hpp"

#include <algorithm>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::app {

namespace {

// Draws a modal card around a form and reports whether it stays open, closes or is confirmed.
// show_config_launch wraps the parameter dialog in a callback for show_config_launch_dialog, which
// checks the backdrop and Escape first, then runs the form and paints the card behind it. Nothing
// is kept here between frames; the form's state lives in the caller's ParamDialog.
const widgets::Themed kCardFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kCardOutline = widgets::theme_pair(widgets::Token::border);
constexpr float kCardRounding = 10;

} // namespace

ImVec2 config_launch_origin(ImVec2 size) {
    // A 1000 by 800 window gives (270, 144); at a height of 200 the share is 36, so 40 is used.
    return ImVec2((size.x - kConfigLaunchWidth) / 2, std::max(size.y * kConfigLaunchTopShare, kConfigLaunchMinTop));
}

ConfigLaunchResult show_config_launch_dialog(ui::Frame& f, const std::function<ConfigLaunchResult()>& form) {
    if (widgets::show_backdrop(f, "config_launch_backdrop", ui::Layer::Middle, kConfigLaunchBackdropAlpha))
        return ConfigLaunchResult{ConfigLaunchResult::Kind::Closed, {}};
    // Taken before the form runs, so the form neither sees this Escape nor draws in the closing
    // frame.
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) return ConfigLaunchResult{ConfigLaunchResult::Kind::Closed, {}};
    ConfigLaunchResult result;
    const ui::Rect screen = f.screen_rect();
    const ImVec2 origin = config_launch_origin(ImVec2(screen.width(), screen.height()));
    const ImVec2 at(screen.min.x + origin.x, screen.min.y + origin.y);
    if (f.begin_area(ui::area("config_launch", ui::Layer::Foreground).at(at))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // The card's height is known only after the form is laid out, so the form goes to channel
        // 1 and the card, painted later, to channel 0 beneath it.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        const float inner = kConfigLaunchWidth - 2 * kConfigLaunchPadX;
        ImGui::SetCursorScreenPos(ImVec2(at.x + kConfigLaunchPadX, at.y + kConfigLaunchPadY));
        ImGui::BeginGroup();
        // Keeps the group at least 416 wide (460 less 22 on either side), however narrow the form.
        ImGui::Dummy(ImVec2(inner, 0));
        ImGui::PushItemWidth(inner);
        result = form();
        ImGui::PopItemWidth();
        ImGui::EndGroup();
        const ImVec2 max(at.x + kConfigLaunchWidth, ImGui::GetItemRectMax().y + kConfigLaunchPadY);
        ImGui::SetCursorScreenPos(ImVec2(at.x, max.y));
        ImGui::Dummy(ImVec2(kConfigLaunchWidth, 0));
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(at, max, kCardFill(), kCardRounding);
        d.AddRect(at, max, kCardOutline(), kCardRounding);
        d.ChannelsMerge();
    }
    f.end_area();
    return result;
}

ConfigLaunchResult show_config_launch(ui::Frame& f, ParamDialog& dialog, bool light) {
    return show_config_launch_dialog(f, [&] {
        const ParamDialogResult shown = show_param_dialog(f, dialog, kConfigLaunchWidth - 2 * kConfigLaunchPadX, light);
        switch (shown.kind) {
        case ParamDialogResult::Kind::None: return ConfigLaunchResult{};
        case ParamDialogResult::Kind::Cancelled: return ConfigLaunchResult{ConfigLaunchResult::Kind::Closed, {}};
        case ParamDialogResult::Kind::Confirmed: break;
        }
        return ConfigLaunchResult{ConfigLaunchResult::Kind::Confirmed, shown.values};
    });
}

} // namespace qov::app

// update/view/update_dialog.cpp
#include "update/view/update_dialog.hpp"

#include <algorithm>
#include <cstdio>

#include "app/src/widgets/settings_ink.hpp"
#include "app/src/widgets/theme.hpp"

namespace qov::update::view {

namespace {

// Draws the update card afresh from the UpdateInstall it is given and returns the button pressed
// in that frame, if any. show_update_dialog lays out the heading and leaves the rest to
// dialog_body, which chooses bar, text and buttons by the state's kind. The card's background is
// drawn last but placed beneath, because its height is known only after the layout. Nothing here
// changes the installation; acting on the answer is left to the caller.
constexpr double kBytesPerMegabyte = 1048576.0;

const widgets::Themed kSecondaryFill = widgets::theme_pair(widgets::Token::fill_secondary_button);

constexpr float kDialogRounding = 12, kButtonRounding = 7, kBarHeight = 6, kBarRounding = 3;

// Wraps at the content width, measured from the cursor because ImGui takes the wrap position in
// window coordinates. The text is drawn unformatted, so a "%" in an error message appears as it
// is. The pushes and pops must stay balanced, or the font and colour would leak into later
// widgets.
void text_line(ui::Frame& f, const std::string& text, ImU32 ink, float size, ui::FontFamily family = ui::FontFamily::Proportional) {
    ImGui::PushFont(f.font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kUpdateDialogContentWidth);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

enum class ButtonRole : std::uint8_t { Primary, Secondary };

// Draws a button at least `min_width` wide that grows with its label; 0 fits the label alone. True
// in the frame of the click.
bool dialog_button(ui::Frame& f, const char* label, ButtonRole role, float min_width) {
    const bool primary = role == ButtonRole::Primary;
    const ImU32 fill = primary ? widgets::settings_ink::kAccent() : kSecondaryFill();
    ImGui::PushFont(primary ? f.font(ui::FontFamily::Bold, 12.5f) : f.font(ui::FontFamily::Proportional, 12));
    // One fill for all three states keeps ImGui's own hover and press colours out; only the
    // pointer shows that the button is live.
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, primary ? widgets::settings_ink::kWindow() : widgets::settings_ink::kWeak());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kButtonRounding);
    // Measured after the font is pushed, since the two roles use different fonts and sizes.
    const float width = std::max(min_width, ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
    const bool clicked = ImGui::Button(label, ImVec2(width, kUpdateButtonHeight));
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::PopStyleVar();
    // The count must match the four colours pushed above.
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    return clicked;
}

// The body under the heading; the buttons' answer, if any.
std::optional<update::UpdateDialogAction> dialog_body(ui::Frame& f, const update::UpdateInstall& install) {
    using Kind = update::UpdateDialogState::Kind;
    const update::UpdateDialogState& state = install.state;
    switch (state.kind) {
    case Kind::Downloading:
        update_progress_bar(download_fraction(state), kUpdateDialogContentWidth);
        space(8);
        text_line(f, download_progress_text(state), widgets::settings_ink::kWeak(), 11.5f);
        return std::nullopt;
    case Kind::Verifying:
    case Kind::Applying:
        // These steps carry no byte counts, so the bar stands full and the text tells them apart.
        update_progress_bar(1, kUpdateDialogContentWidth);
        space(8);
        text_line(f, state.kind == Kind::Verifying ? "Verifying checksum…" : "Applying update…", widgets::settings_ink::kWeak(), 11.5f);
        return std::nullopt;
    case Kind::Ready: {
        std::optional<update::UpdateDialogAction> action;
        // Between the ready report and the prepared installer the update is
        // applied in place and a restart finishes it.
        const bool installer = install.prepared.has_value();
        text_line(f,
                  installer ? "Downloaded and verified. Qov will close, update in the background, and reopen by itself."
                            : "Downloaded, verified, and installed. Restart Qov to finish.",
                  widgets::settings_ink::kWeak(), 12);
        space(16);
        // The button call comes first in the condition, so it is drawn in either case; the test
        // after it guards the dereference below.
        if (dialog_button(f, installer ? "Close & update" : "Restart now", ButtonRole::Primary, kInstallButtonWidth) &&
            install.prepared)
            action = update::UpdateDialogAction{update::UpdateDialogAction::Kind::Launch, *install.prepared, {}};
        ImGui::SameLine(0, kUpdateButtonGap);
        // A default action is Close, so "Later" only closes the dialog and launches nothing.
        if (dialog_button(f, "Later", ButtonRole::Secondary, 0)) action = update::UpdateDialogAction{};
        return action;
    }
    case Kind::Failed: {
        std::optional<update::UpdateDialogAction> action;
        text_line(f, "✗ " + state.message, widgets::settings_ink::kError(), 12);
        space(6);
        text_line(f, "Your current install is unchanged.", widgets::settings_ink::kWeak(), 11);
        space(16);
        // The address is handed on as the installation holds it; nothing is opened here.
        if (dialog_button(f, "Download manually", ButtonRole::Primary, kDownloadManuallyButtonWidth))
            action = update::UpdateDialogAction{update::UpdateDialogAction::Kind::DownloadManually, {}, install.html_url};
        ImGui::SameLine(0, kUpdateButtonGap);
        if (dialog_button(f, "Close", ButtonRole::Secondary, 0)) action = update::UpdateDialogAction{};
        return action;
    }
    }
    return std::nullopt;
}

} // namespace

// The position is read before Dummy, which reserves the bar's space and moves the cursor on; the
// rectangles themselves take no part in the layout.
void update_progress_bar(float fraction, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, kBarHeight));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, ImVec2(at.x + width, at.y + kBarHeight), widgets::settings_ink::kFieldBorder(), kBarRounding);
    // A fraction of 0.25 at width 360 fills 90; at 0 only the track is drawn.
    const float filled = width * std::clamp(fraction, 0.0f, 1.0f);
    if (filled > 0) d.AddRectFilled(at, ImVec2(at.x + filled, at.y + kBarHeight), widgets::settings_ink::kAccent(), kBarRounding);
}

std::optional<update::UpdateDialogAction> show_update_dialog(ui::Frame& f, const update::UpdateInstall& install) {
    std::optional<update::UpdateDialogAction> action;
    const ui::Rect screen = f.screen_rect();
    const ImVec2 centre((screen.min.x + screen.max.x) / 2, (screen.min.y + screen.max.y) / 2);
    // The pivot of one half puts the card's middle, not its corner, on the screen's centre.
    if (f.begin_area(ui::area("update_dialog", ui::Layer::Foreground).at(centre, ImVec2(0.5f, 0.5f)))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // Channel 1 takes the content now, and channel 0 the background once its size is known.
        // Merging puts channel 0 underneath; drawn in plain order, the background would cover the
        // text.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x + kUpdateDialogPadX, at.y + kUpdateDialogPadY));
        ImGui::BeginGroup();
        // Holds the group at full content width even when the texts are short.
        ImGui::Dummy(ImVec2(kUpdateDialogContentWidth, 0));
        text_line(f, "Update to " + install.version, widgets::settings_ink::kPrimary(), 15, ui::FontFamily::Bold);
        space(14);
        action = dialog_body(f, install);
        ImGui::EndGroup();
        // After EndGroup the last item is the whole group, so its lower edge plus the padding is
        // the card's bottom. The width is fixed: 360 + 2 * 28 = 416.
        const ImVec2 max(at.x + kUpdateDialogContentWidth + 2 * kUpdateDialogPadX, ImGui::GetItemRectMax().y + kUpdateDialogPadY);
        ImGui::SetCursorScreenPos(ImVec2(at.x, max.y));
        // An item at the bottom edge makes the area include the padding, which drawing alone would
        // not do.
        ImGui::Dummy(ImVec2(max.x - at.x, 0));
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(at, max, widgets::settings_ink::kField(), kDialogRounding);
        d.AddRect(at, max, widgets::settings_ink::kFieldBorder(), kDialogRounding);
        d.ChannelsMerge();
    }
    // Called whether or not begin_area returned true.
    f.end_area();
    return action;
}

// One decimal, in units of 1048576 bytes: 1572864 gives "1.5 MB". Even the largest 64-bit count
// needs under 20 characters, so the buffer suffices.
std::string megabytes_text(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kBytesPerMegabyte);
    return text;
}

std::string download_progress_text(const update::UpdateDialogState& state) {
    std::string text = "Downloading… " + megabytes_text(state.done);
    // An announced length of 0 counts as unknown, as in download_fraction.
    if (state.total && *state.total != 0) text += " / " + megabytes_text(*state.total);
    return text;
}

float download_fraction(const update::UpdateDialogState& state) {
    if (!state.total || *state.total == 0) return 0;
    // The division is done in double, as integers would give 0 until the end: 3145728 of 12582912
    // gives 0.25. More bytes than announced stay at 1.
    return static_cast<float>(std::min(1.0, static_cast<double>(state.done) / static_cast<double>(*state.total)));
}

} // namespace qov::update::view

// app/src/app/account_view/account_menu.cpp
#include "app/src/app/account_view/account_menu.hpp"

#include <algorithm>

#include "app/src/agent/relay/account.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/build_settings.hpp"
#include "platform/src/version.hpp"

namespace qov::app {

namespace {

using Kind = AccountMenuAction::Kind;

// Draws the account popup from top to bottom as identity, update state and links, and returns the
// item clicked in this frame. Every row goes through one helper that reports its click, and the
// section functions write the matching action into a shared optional. The entry function first
// deals with Escape and the backdrop, then lays out the rows, and paints the card behind them once
// their height is known. Nothing is carried out here except closing the menu; the caller acts on
// the returned value.
const widgets::Themed kFill = widgets::theme_pair(widgets::Token::fill_chip);
const widgets::Themed kLine = widgets::theme_pair(widgets::Token::border);  // border, row highlight
const widgets::Themed kItem = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kName = widgets::theme_pair(widgets::Token::text_account_name);
const widgets::Themed kEmail = widgets::theme_pair(widgets::Token::text_account_email);
const widgets::Themed kSignIn = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kUpdateState = widgets::theme_pair(widgets::Token::text_update_state);
const widgets::Themed kRelaunch = widgets::theme_pair(widgets::Token::accent_warm);
const widgets::Themed kCheckFailed = widgets::theme_pair(widgets::Token::warning_check_failed);
const widgets::Themed kVersion = widgets::theme_pair(widgets::Token::text_secondary);

constexpr float kRowHeight = 26, kRowText = 13, kTextInset = 2, kHighlightOverhang = 6;
constexpr float kPadX = 12, kPadY = 8, kRadius = 10;
constexpr float kVersionRowHeight = 16, kVersionText = 11.5f;
constexpr float kSeparatorGap = 5;
constexpr float kWindowMargin = 8;

// One row of the menu; true when a clickable row was clicked.
bool row(ui::Frame& f, std::string_view text, ImU32 ink, bool clickable, std::string_view detail = {}) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id = "account_menu_row_" + std::string(text);
    ImGui::PushID(id.c_str());
    // The button comes before the test of clickable, so plain text rows also take up their height
    // and can be hovered for a tooltip.
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(kAccountMenuWidth, kRowHeight)) && clickable;
    ImGui::PopID();
    // This asks about the last item submitted, so it has to be read before another item is added.
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (clickable && hovered) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        // Painted before the text so that the text stays on top. The 6 pixels of overhang on each
        // side fit within the card's 12 pixels of padding.
        d.AddRectFilled(ImVec2(at.x - kHighlightOverhang, at.y),
                        ImVec2(at.x + kAccountMenuWidth + kHighlightOverhang, at.y + kRowHeight), kLine(), 5);
    }
    if (!text.empty()) {
        const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, kRowText, text);
        d.AddText(f.font(ui::FontFamily::Proportional, kRowText), kRowText,
                  ImVec2(at.x + kTextInset, at.y + (kRowHeight - size.y) / 2), ink, text.data(), text.data() + text.size());
    }
    // Doesn't depend on clickable: the failed check is a plain row whose tooltip holds the error.
    if (!detail.empty() && hovered && ImGui::BeginTooltip()) {
        ImGui::PushID(("account_menu_row_hover" + std::string(text)).c_str());
        widgets::tooltip_label(f, detail);
        ImGui::PopID();
        ImGui::EndTooltip();
    }
    return clicked;
}

void separator() {
    ImGui::Dummy(ImVec2(kAccountMenuWidth, kSeparatorGap));
    widgets::draw_menu_separator(kAccountMenuWidth);
    ImGui::Dummy(ImVec2(kAccountMenuWidth, kSeparatorGap));
}

void identity_rows(ui::Frame& f, const std::optional<std::string>& email, std::optional<AccountMenuAction>& chosen) {
    // A missing email means signed out. An empty one still counts as signed in and merely leaves
    // out the address row.
    if (!email) {
        if (row(f, "Sign in / Create account", kSignIn(), true)) chosen = AccountMenuAction{Kind::SignIn};
        return;
    }
    if (std::optional<std::string> name = agent::relay::account_display_name()) row(f, *name, kName(), false);
    if (!email->empty()) row(f, *email, kEmail(), false);
}

// A line of small text under the row before it.
void small_line(ui::Frame& f, const std::string& text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, kVersionText, text);
    ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, kVersionText), kVersionText,
                                        ImVec2(at.x + kTextInset, at.y + (kVersionRowHeight - size.y) / 2), kVersion(),
                                        text.c_str());
    // Text put straight on the draw list takes no room in the layout, so this reserves the line's
    // height.
    ImGui::Dummy(ImVec2(kAccountMenuWidth, kVersionRowHeight));
}

void version_line(ui::Frame& f, const std::string& last_check) {
    small_line(f, "v" + std::string(platform::program_version()) + " · checked " + last_check);
}

void update_rows(ui::Frame& f, const update::UpdateStatus& update, const std::optional<std::string>& last_check,
                 std::optional<AccountMenuAction>& chosen) {
    switch (update.kind) {
    case update::UpdateStatus::Kind::Checking:
        row(f, "Checking for updates…", kUpdateState(), false);
        // A blank row stands where the other states have their check button. Both take 2 × 26 = 52
        // pixels, so the links below don't jump when a check starts or fails.
        row(f, "", kUpdateState(), false);
        break;
    case update::UpdateStatus::Kind::UpToDate:
        row(f, "Qov is up to date", kUpdateState(), false);
        if (row(f, "Check for updates", kItem(), true)) chosen = AccountMenuAction{Kind::CheckForUpdates};
        if (last_check) version_line(f, *last_check);
        break;
    case update::UpdateStatus::Kind::Available:
        if (row(f, "Update and relaunch Qov", kRelaunch(), true, update.version + " is ready to install"))
            chosen = AccountMenuAction{Kind::UpdateAndRelaunch};
        small_line(f, update::release_name(update.version) + " is available");
        break;
    case update::UpdateStatus::Kind::Failed:
        row(f, "Couldn't check for updates", kCheckFailed(), false, update.error);
        if (row(f, "Check again", kItem(), true)) chosen = AccountMenuAction{Kind::CheckForUpdates};
        break;
    }
}

void link_rows(ui::Frame& f, bool signed_in, std::optional<AccountMenuAction>& chosen) {
    if (row(f, "What's new", kItem(), true)) chosen = AccountMenuAction{Kind::WhatsNew};
    if (row(f, "Settings", kItem(), true)) chosen = AccountMenuAction{Kind::Settings};
    if (row(f, "Keyboard shortcuts", kItem(), true)) chosen = AccountMenuAction{Kind::KeyboardShortcuts};
    separator();
    // The address travels with the action. Feedback below uses the same kind with another address,
    // so the caller must open the url it is given and not assume the documentation page.
    if (row(f, "Documentation", kItem(), true)) chosen = AccountMenuAction{Kind::Documentation, std::string(build::kDocsUrl)};
    if (row(f, "Feedback", kItem(), true))
        chosen = AccountMenuAction{Kind::Documentation, std::string(build::kIssueTrackerUrl)};
    if (row(f, "View app data", kItem(), true)) chosen = AccountMenuAction{Kind::ViewAppData};
    // Signed-out users get neither the last separator nor the row after it.
    if (!signed_in) return;
    separator();
    if (row(f, "Log out", kItem(), true)) chosen = AccountMenuAction{Kind::LogOut};
}

} // namespace

std::optional<AccountMenuAction> draw_account_menu(ui::Frame& f, AccountMenuState& menu,
                                                   const std::optional<std::string>& email,
                                                   const update::UpdateStatus& update,
                                                   const std::optional<std::string>& last_check) {
    if (!menu.open) return std::nullopt;
    // Taken before anything is drawn, so on this frame the menu is already gone and no row can be
    // clicked.
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) {
        menu.open = false;
        return std::nullopt;
    }
    // The backdrop is on the middle layer and the menu on the foreground one, so clicks on the
    // rows aren't taken as clicks outside.
    if (widgets::show_backdrop(f, "account_menu_backdrop", ui::Layer::Middle, 0)) {
        menu.open = false;
        return std::nullopt;
    }
    // Kept inside the window, however small it was made.
    const ui::Rect screen = f.screen_rect();
    const float outer = kAccountMenuWidth + 2 * kPadX;
    // The card is 190 + 2 × 12 = 214 wide. In a window 1000 wide an anchor at 950 moves to 1000 -
    // 8 - 214 = 778. In one 200 wide that sum is -22, and the outer max holds the left edge at 8.
    const float x = std::max(screen.min.x + kWindowMargin, std::min(menu.anchor.x, screen.max.x - kWindowMargin - outer));
    std::optional<AccountMenuAction> chosen;
    if (f.begin_area(ui::area("account_menu", ui::Layer::Foreground).at(ImVec2(x, menu.anchor.y)))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // The card's height is known only after the rows are laid out, yet its fill must lie
        // beneath them. The rows therefore go to channel 1 and the fill later to channel 0, which
        // the merge puts first.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        // With no spacing between items, the row heights and gaps add up exactly as their
        // constants say.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x + kPadX, at.y + kPadY));
        ImGui::BeginGroup();
        identity_rows(f, email, chosen);
        update_rows(f, update, last_check, chosen);
        link_rows(f, email.has_value(), chosen);
        ImGui::EndGroup();
        // The last item here is the group just ended, so its rectangle covers the rows; this must
        // be read before another item is submitted.
        const ImVec2 max(at.x + outer, ImGui::GetItemRectMax().y + kPadY);
        // The fill and outline don't count in the layout. The dummy at the card's left edge makes
        // the area as wide as the card and adds its bottom padding.
        ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetItemRectMax().y));
        ImGui::Dummy(ImVec2(outer, kPadY));
        ImGui::PopStyleVar();
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(at, max, kFill(), kRadius);
        d.AddRect(at, max, kLine(), kRadius, 0, 1);
        d.ChannelsMerge();
    }
    f.end_area();
    // A check leaves the menu open so that its progress and result show in the update rows. Other
    // actions close it.
    if (chosen && chosen->kind != Kind::CheckForUpdates) menu.open = false;
    return chosen;
}

} // namespace qov::app

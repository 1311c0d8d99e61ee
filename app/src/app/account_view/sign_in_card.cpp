// app/src/app/account_view/sign_in_card.cpp
#include "app/src/app/account_view/sign_in_card.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/src/app/account_view/auth_style.hpp"
#include "app/src/app/account_view/device_panel.hpp"
#include "app/src/widgets/widgets.hpp"
#include "imgui_internal.h"

namespace qov::app {

namespace {

// A pending e-mail answer wakes the frame when it is sent; this is only the
// fallback in case that wake-up is missed.
constexpr std::chrono::milliseconds kPendingRepaint{100};
// The browser panel's countdown moves while nothing else happens.
constexpr std::chrono::milliseconds kCountdownRepaint{250};
constexpr float kFieldHeight = 32, kFieldText = 13;
// The slim scrollbar of a form that scrolls.
constexpr float kScrollbarSize = 6;

// The weak colour with every channel, alpha included, times 0.7.
ImU32 footer_colour() {
    const ImU32 weak = kAuthWeak();
    // Adding 0.5 rounds to the nearest whole value before the cast cuts the fraction off: a
    // channel of 200 becomes 140.
    const auto part = [&](int shift) { return static_cast<ImU32>(((weak >> shift) & 0xFF) * 0.7f + 0.5f) << shift; };
    return part(IM_COL32_R_SHIFT) | part(IM_COL32_G_SHIFT) | part(IM_COL32_B_SHIFT) | part(IM_COL32_A_SHIFT);
}

// Edits the text in place. The Enter flag makes the result mean that Enter was pressed, not that
// the text changed.
bool form_field(ui::Frame& f, const char* id, std::string& text, const char* hint, bool masked, bool busy, float width) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kFieldText));
    // ImGui makes a field as tall as its text plus twice the padding: 13 + 2 × 9.5 = 32.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (kFieldHeight - kFieldText) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::SetNextItemWidth(width);
    ImGui::BeginDisabled(busy);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    if (masked) flags |= ImGuiInputTextFlags_Password;
    const bool entered = widgets::input_text(id, text, flags, hint);
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    return entered;
}

// "OR" between two lines.
void or_divider(ui::Frame& f, float width) {
    // The lines and the word go straight to the draw list, which does not move the cursor; the
    // Dummy at the end reserves the 16 points they occupy. With a width of 300 the left line ends
    // at 130 and the right one starts at 170.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float first_end = (width - 40) / 2;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddLine(ImVec2(at.x, at.y + 8), ImVec2(at.x + first_end, at.y + 8), kAuthDivider());
    d.AddLine(ImVec2(at.x + first_end + 40, at.y + 8), ImVec2(at.x + width, at.y + 8), kAuthDivider());
    const ImVec2 or_size = f.text_extent(ui::FontFamily::Proportional, 10, "OR");
    d.AddText(f.font(ui::FontFamily::Proportional, 10), 10, ImVec2(at.x + first_end + 8, at.y + 8 - or_size.y / 2),
              kAuthWeak(), "OR");
    ImGui::Dummy(ImVec2(width, 16));
}

// The relay's providers; true when one was clicked (the browser sign-in has
// then started).
bool provider_buttons(ui::Frame& f, settings::AuthForm& form, float width) {
    // The divider is left out along with the buttons, as there is then nothing above it to
    // separate.
    if (form.busy || form.providers.empty()) return false;
    for (const auto& [id, label] : agent::relay::provider_button_labels(form.providers)) {
        // The part after ## is not shown but counts towards the ImGui ID, so two providers with
        // the same label stay separate buttons.
        const std::string text = label + "##provider_" + id;
        const bool clicked = auth_button(f, text.c_str(), ImVec2(width, 32), 12.5f, kAuthStrong());
        widgets::hover_text("Continues in your browser");
        auth_gap(6);
        if (clicked) {
            // Every provider button starts the same browser sign-in; which provider was clicked is
            // not passed on.
            settings::start_browser_sign_in(form, std::chrono::steady_clock::now());
            return true;
        }
    }
    auth_gap(4);
    or_divider(f, width);
    auth_gap(10);
    return false;
}

// Shows the marketing checkbox when creating an account and the password reset link when signing
// in, never both.
void password_help(ui::Frame& f, settings::AuthForm& form, float width) {
    if (form.create_mode) {
        auth_gap(10);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, kAuthStrong());
        ImGui::Checkbox("Send me product updates and offers", &form.marketing_opt_in);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        return;
    }
    auth_gap(6);
    // Starts the link 96 points before the right edge, so a width of 300 moves the cursor by 204.
    // A form narrower than 96 leaves it at the left margin instead of moving it outside.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(width - 96, 0.0f));
    if (auth_link(f, "forgot_password", "Forgot password?", 11, !form.busy)) settings::open_password_reset(form);
}

// An error and an info line can both be present; the error then comes first.
void message_lines(ui::Frame& f, const settings::AuthForm& form) {
    if (form.error) {
        auth_gap(10);
        auth_text(f, "✗ " + *form.error, 11.5f, kAuthError());
    }
    if (form.info) {
        auth_gap(10);
        auth_text(f, "✓ " + *form.info, 11.5f, kAuthWeak());
    }
}

struct ButtonRow {
    bool submit = false, dismiss = false;
};

ButtonRow button_row(ui::Frame& f, const settings::AuthForm& form, settings::AuthFormHost host) {
    ButtonRow clicked;
    auth_gap(14);
    // ImGui takes the ID from ### onwards, so this stays the same button while its label changes
    // with the mode and the busy state.
    const char* label = form.create_mode ? (form.busy ? "Creating…###primary" : "Create account###primary")
                                         : (form.busy ? "Signing in…###primary" : "Continue with email###primary");
    clicked.submit = auth_button(f, label, ImVec2(150, 32), 12.5f, kAuthPrimaryLabel(), kAuthAccent(), !form.busy);
    // Only the card can be dismissed. Cancel stays enabled while the form is busy, when Escape is
    // not taken.
    if (host == settings::AuthFormHost::Card) {
        ImGui::SameLine(0, 8);
        clicked.dismiss = auth_button(f, "Cancel", ImVec2(90, 32), 12.5f, kAuthWeak());
    }
    return clicked;
}

bool browser_button(ui::Frame& f, const settings::AuthForm& form, float width) {
    auth_gap(10);
    // At most 244 points wide, and narrower when the form is.
    const bool clicked = auth_button(f, "🌐  Sign in with browser", ImVec2(std::min(width, 244.0f), 30), 12.5f,
                                     kAuthStrong(), std::nullopt, !form.busy);
    widgets::hover_text("Opens " + settings::web_site_domain() + " — confirm a short code there; no password typed in the app");
    return clicked;
}

// Everything below the browser panel's place: the e-mail form itself.
settings::AuthFormOutcome draw_email_form(ui::Frame& f, settings::AuthForm& form, settings::AuthFormHost host) {
    const bool esc_enabled = host == settings::AuthFormHost::Card;
    const float width = ImGui::GetContentRegionAvail().x;
    // Taken before the fields, which would otherwise undo the typing on it.
    const bool escape = esc_enabled && !form.busy && f.consume_key(ui::kNoModifiers, ImGuiKey_Escape);
    auth_text(f, form.create_mode ? "Create your account" : "Welcome to Qov", 19, kAuthStrong(), ui::FontFamily::Bold);
    auth_gap(5);
    if (!form.create_mode) auth_text(f, "The new way to ship software.", 12.5f, kAuthWeak());
    auth_gap(14);
    // A click here has already started the browser sign-in, so the rest of the e-mail form is
    // skipped for this frame.
    if (provider_buttons(f, form, width)) return {};

    auth_text(f, "Email", 11, kAuthWeak());
    auth_gap(3);
    // Asked again until the field has it: a scroll area that appears this
    // frame lays out nothing yet.
    const bool wants_focus = form.focus_email && !form.busy;
    if (wants_focus) f.focus_next_field();
    bool submit = form_field(f, "##auth_email", form.email, "you@example.com", false, form.busy, width);
    // Cleared only once the field is really active; until then the next frame asks for the focus
    // again.
    if (wants_focus && ImGui::IsItemActive()) form.focus_email = false;
    auth_gap(10);
    auth_text(f, "Password", 11, kAuthWeak());
    auth_gap(3);
    const bool password_focus = form.focus_password && !form.busy;
    if (password_focus) f.focus_next_field();
    // The |= always runs the call. With a short-circuiting || the password field would vanish for
    // the frame in which Enter was pressed in the e-mail field.
    submit |= form_field(f, "##auth_password", form.password, "••••••••", true, form.busy, width);
    if (password_focus && ImGui::IsItemActive()) form.focus_password = false;

    password_help(f, form, width);
    message_lines(f, form);
    const ButtonRow buttons = button_row(f, form, host);
    submit |= buttons.submit;
    // Returns before the submit below, so an Enter pressed in the same frame cannot start an
    // e-mail sign-in next to the browser one.
    if (browser_button(f, form, width)) {
        settings::start_browser_sign_in(form, std::chrono::steady_clock::now());
        return {};
    }
    auth_gap(12);
    if (auth_link(f, "auth_mode", form.create_mode ? "Already have an account? Sign in" : "New to Qov? Create an account",
                  12))
        settings::switch_auth_mode(form);
    auth_gap(6);
    auth_text(f, esc_enabled ? "Tab to switch fields · Enter to submit · Esc to dismiss" : "Tab to switch fields · Enter to submit",
              10.5f, footer_colour());

    // Fields and buttons were drawn from the state before the submit, so a submit that reports
    // success asks for another frame to show the new one.
    if (submit && !form.busy && settings::submit_auth_form(form)) f.request_repaint();
    // Escape was read at the top but is acted on only here, after the whole form has been drawn.
    if (escape || buttons.dismiss) return {settings::AuthFormOutcome::Kind::Dismissed};
    return {};
}

// Draws two strokes reaching 4.5 points each way from the button's centre, over a round highlight
// while hovered. It only paints; the caller supplies the hover state.
void paint_close_cross(ImDrawList& d, ImVec2 min, bool hovered) {
    const ImVec2 c(min.x + settings::kAuthCloseButtonSize / 2, min.y + settings::kAuthCloseButtonSize / 2);
    if (hovered) d.AddCircleFilled(c, 11, kAuthCloseHover());
    const ImU32 ink = hovered ? kAuthStrong() : kAuthWeak();
    d.AddLine(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), ink, 1.4f);
    d.AddLine(ImVec2(c.x - 4.5f, c.y + 4.5f), ImVec2(c.x + 4.5f, c.y - 4.5f), ink, 1.4f);
}

// The close button sits over the card's scroll area, so it is an area of a
// higher layer that always gets the pointer first.
bool close_card_button(ui::Frame& f, const settings::AuthCardPlacement& placement) {
    bool clicked = false;
    const ImVec2 at(placement.close_x, placement.close_y);
    if (f.begin_area(ui::area("auth_card_close_area", ui::Layer::Tooltip).at(at))) {
        clicked = ImGui::InvisibleButton("auth_card_close", ImVec2(settings::kAuthCloseButtonSize, settings::kAuthCloseButtonSize));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
        widgets::hover_text("Close (Esc)");
        paint_close_cross(*ImGui::GetWindowDrawList(), at, hovered);
    }
    // Called whether or not the area began, just as ImGui wants every Begin matched by an End.
    f.end_area();
    return clicked;
}

} // namespace

// Collects finished work first and draws second. A completed sign-in, by e-mail or by browser,
// returns before anything is drawn, so the caller can act on it in the same frame. Otherwise it
// schedules the repaints that waiting needs and draws either the browser panel or the e-mail form.
settings::AuthFormOutcome draw_auth_form(ui::Frame& f, settings::AuthForm& form, settings::AuthFormHost host) {
    settings::AuthFormOutcome outcome = take_email_result(form);
    if (outcome.kind == settings::AuthFormOutcome::Kind::SignedIn) return outcome;
    if (form.pending) f.request_repaint_after(kPendingRepaint);
    if (form.device) {
        f.request_repaint_after(kCountdownRepaint);
        outcome = settings::take_device_events(form, std::chrono::steady_clock::now());
        if (outcome.kind == settings::AuthFormOutcome::Kind::SignedIn) return outcome;
    }
    // With no spacing between items, the auth_gap calls alone set the vertical distances. The
    // early returns all come before this push, so it is always matched by the pop below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Tested again rather than remembered, because take_device_events was given the form in
    // between.
    if (form.device) {
        outcome = draw_device_panel(f, form, host);
    } else {
        // Both calls come before the drawing, so providers taken now already have their buttons in
        // this frame.
        settings::request_auth_providers(form);
        settings::take_auth_providers(form);
        outcome = draw_email_form(f, form, host);
    }
    ImGui::PopStyleVar();
    return outcome;
}

// Lays out the form first and paints the card's background afterwards, because the height is known
// only once the form has been measured. The close button is drawn last, in an area of its own.
AuthCardResult draw_auth_card(ui::Frame& f, settings::AuthForm& form, const settings::AuthCardPlacement& placement) {
    constexpr float kPadX = 24, kPadY = 22, kRadius = 11;
    AuthCardResult result;
    const ImVec2 top_left(placement.left, placement.top);
    // The toolkit keeps a fitted window a few points inside the screen; the
    // card of a narrow window is meant to be exactly as wide as the window.
    ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 safe_area = style.DisplaySafeAreaPadding;
    style.DisplaySafeAreaPadding = ImVec2(0, 0);
    const bool shown = f.begin_area(ui::area("auth_card", ui::Layer::Foreground).at(top_left));
    // The style is shared by all windows, so the padding is put back as soon as this area has
    // begun.
    style.DisplaySafeAreaPadding = safe_area;
    if (shown) {
        ImGui::SetCursorScreenPos(ImVec2(top_left.x + kPadX, top_left.y + kPadY));
        // A form that scrolls keeps its width and gets a slim scrollbar in
        // the card's right margin, clear of the close button's cross.
        float& scrolled = f.memory<float>(f.id("auth_form_scrolls"));
        // Uses the scroll range stored by the previous frame, so the extra width follows one frame
        // after the form starts or stops scrolling.
        const float width = placement.form_width + (scrolled > 0 ? kScrollbarSize : 0);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kScrollbarSize);
        // Equal minimum and maximum widths fix the width, while the height follows the content up
        // to max_height and scrolls beyond it.
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, placement.max_height));
        // When this returns false the form is not drawn: the outcome keeps its default and
        // form_height stays 0. EndChild is still required.
        if (ImGui::BeginChild("auth_form_scroll", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY)) {
            result.outcome = draw_auth_form(f, form, settings::AuthFormHost::Card);
            const ImGuiWindow& inside = *ImGui::GetCurrentWindow();
            // Both positions shift with scrolling, so their difference is the full content height:
            // from 100 to 520 is 420, and scrolled by 50, from 50 to 470 is still 420.
            result.form_height = inside.DC.CursorMaxPos.y - inside.DC.CursorStartPos.y;
            scrolled = inside.ScrollMax.y;
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();
        // After EndChild the last item is the scroll area itself, so this is its bottom edge.
        const float form_bottom = ImGui::GetItemRectMax().y;
        const ImVec2 bottom_right(top_left.x + placement.width, form_bottom + kPadY);
        ImGui::SetCursorScreenPos(ImVec2(top_left.x, form_bottom));
        // Makes the surrounding area cover the card's full width and its bottom padding, which the
        // scroll area alone does not reach.
        ImGui::Dummy(ImVec2(placement.width, kPadY));
        // The scroll area is a window of its own, drawn over this one.
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(top_left, bottom_right, kAuthCardFill(), kRadius);
        d.AddRect(top_left, bottom_right, kAuthCardBorder(), kRadius, 0, 1);
        // The scroll area fits its content a frame late: draw again until
        // the card's height settles, or an idle window shows it cut short.
        float& last_height = f.memory<float>(f.id("auth_card_height"));
        // The half-point tolerance stops tiny rounding differences from asking for repaints
        // without end.
        if (std::abs(bottom_right.y - top_left.y - last_height) > 0.5f) f.request_repaint();
        last_height = bottom_right.y - top_left.y;
    }
    f.end_area();
    result.close_clicked = close_card_button(f, placement);
    return result;
}

} // namespace qov::app

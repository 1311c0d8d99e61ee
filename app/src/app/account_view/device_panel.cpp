// app/src/app/account_view/device_panel.cpp
#include "app/src/app/account_view/device_panel.hpp"

#include <chrono>

#include "app/src/agent/relay/sign_in.hpp"
#include "app/src/app/account_view/auth_style.hpp"

namespace qov::app {

namespace {

// Draws the panel shown while a browser sign-in runs: a title, a line saying where to confirm,
// then the code with its countdown, or a spinner until the code has come. It reads the sign-in's
// progress from the form and changes it only by cancelling, through Escape in the card or the
// password button.
constexpr float kSpinnerSize = 13, kStatusText = 11.5f, kSpinnerGap = 6;

void spinner_row(ui::Frame& f, std::string_view text) {
    auth_spinner(f, kSpinnerSize);
    ImGui::SameLine(0, kSpinnerGap);
    auth_text(f, text, kStatusText, kAuthWeak());
}

void code_block(ui::Frame& f, const agent::relay::DeviceCode& code, platform::SteadyTime deadline) {
    ui::TextRun run(settings::display_user_code(code.user_code), kAuthAccent(), ui::FontFamily::Monospace, 28);
    run.bold = true;
    f.text_runs(std::span(&run, 1), ImGui::GetContentRegionAvail().x);
    auth_gap(10);
    spinner_row(f, settings::approval_countdown(deadline, std::chrono::steady_clock::now()));
    auth_gap(6);
    // Without an address there is nothing to open again, so the link is not drawn at all.
    if (!code.activate_url.empty() &&
        auth_link(f, "device_reopen", "Browser didn't open? Click to re-open", kStatusText))
        (void)settings::reopen_activation_page(code);
}

} // namespace

// Tested in order: no code yet, page opened, address known, and last the site's domain, which
// stands in when the code came without an address.
std::string device_panel_line(const std::optional<agent::relay::DeviceCode>& code) {
    if (!code) return "A code to confirm in your browser is on its way.";
    if (code->page_opened) return "We opened " + code->activate_url + " in your browser — confirm this code there.";
    // Refused, failed or turned off: the user goes there by hand.
    if (!code->activate_url.empty())
        return "Your browser was not opened — go to " + code->activate_url + " and confirm this code there.";
    return "Your browser was not opened — confirm this code on " + settings::web_site_domain() + ".";
}

settings::AuthFormOutcome draw_device_panel(ui::Frame& f, settings::AuthForm& form, settings::AuthFormHost host) {
    // The host is tested first, so outside the card the Escape key is not consumed here. Returning
    // at once keeps the code below from reading the device state after the cancel.
    if (host == settings::AuthFormHost::Card && f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) {
        settings::cancel_device_sign_in(form);
        return {settings::AuthFormOutcome::Kind::Dismissed};
    }
    auth_text(f, "🌐  Sign in with your browser", 16, kAuthStrong(), ui::FontFamily::Bold);
    auth_gap(6);
    // The form's device must be present here; draw_auth_form calls this panel only after testing
    // it.
    const settings::DeviceSignInState& device = *form.device;
    auth_text(f, device_panel_line(device.code), 12, kAuthWeak());
    auth_gap(16);
    if (device.code) code_block(f, *device.code, device.deadline);
    else spinner_row(f, "Requesting a sign-in code…");
    auth_gap(14);
    // Cancelled only after the last use of the device reference, and not reported as Dismissed, so
    // the card stays open.
    if (auth_button(f, "Use password instead", ImVec2(130, 30), 12, kAuthWeak())) settings::cancel_device_sign_in(form);
    return {};
}

} // namespace qov::app

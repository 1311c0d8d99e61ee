// app/src/settings/auth_form.hpp
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/relay/sign_in.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/result.hpp"

namespace qov::settings {

// The sign-in form: e-mail and password, the relay's provider buttons and the
// browser sign-in. One form per place that shows it (the sign-in card, the
// settings page), owned by that view and touched only on the UI thread. The
// form never talks to the relay itself: each action starts a worker thread
// whose one result (or, for the browser, its events) the form polls each
// frame without waiting. The functions here are the form's transitions; the
// views draw it and call them.

// A browser sign-in while it runs.
struct DeviceSignInState {
    platform::Receiver<agent::relay::DeviceSignInEvent> events;
    std::optional<agent::relay::DeviceCode> code{};  // none until the relay issued one
    platform::SteadyTime deadline{};          // when the code stops being valid
    std::shared_ptr<std::atomic<bool>> cancel;  // shared with the worker; set once, never cleared
};

struct AuthForm {
    std::optional<platform::Receiver<Result<void>>> pending{};  // an e-mail request in flight
    std::optional<DeviceSignInState> device{};
    std::optional<platform::Receiver<std::vector<std::string>>> providers_rx{};
    std::string email{};
    std::string password{};
    std::vector<std::string> providers{};  // provider ids the relay announced
    std::optional<std::string> error{};
    std::optional<std::string> info{};
    bool visible = false;  // the card only
    bool create_mode = false;
    bool marketing_opt_in = false;
    bool busy = false;  // exactly while `pending` is present
    bool focus_email = false;
    // A failed e-mail sign-in hands the keys back to the password field,
    // which lost them while the request ran.
    bool focus_password = false;
    bool providers_requested = false;
};

struct AuthFormOutcome {
    enum class Kind : std::uint8_t { Nothing, SignedIn, Dismissed };
    Kind kind = Kind::Nothing;
    std::string email{};  // SignedIn: the address the session belongs to (may be empty)
    bool operator==(const AuthFormOutcome&) const = default;
};

// Where the form is drawn: only the card over the window can be dismissed.
enum class AuthFormHost : bool { SettingsPage, Card };

// Shows the card afresh: keeps the e-mail, the mode and the opt-in box, never
// the password; drops a request in flight and cancels a browser sign-in.
void open_auth_card(AuthForm& form);
// The card closing (dismissed or signed in): hidden, nothing pending, the
// password, error and information lines emptied, a browser sign-in cancelled.
void close_auth_card(AuthForm& form);
// Back to a new form's state but for `visible` and the provider list; the
// password's whole buffer is overwritten before it is emptied.
void reset_auth_form(AuthForm& form);

// The e-mail request's answer, when one came: SignedIn with the trimmed
// e-mail field, or the error line set. Nothing while it is still out (the
// form stays busy) or when none is pending.
AuthFormOutcome take_email_result(AuthForm& form);

// Asks the relay once per form for its provider list, then takes the list
// when it arrives.
void request_auth_providers(AuthForm& form);
void take_auth_providers(AuthForm& form);

// Submits the fields: the trimmed e-mail and the password as typed. Either
// empty: the error "Enter your email and password." and nothing is sent.
// Does nothing while busy. True when a request was started.
bool submit_auth_form(AuthForm& form);

// Flips sign-in and create-account; the error goes, the information stays.
void switch_auth_mode(AuthForm& form);

// "Forgot password?": opens the reset page and says so, or says where to go.
void open_password_reset(AuthForm& form);

// Cancels a running browser sign-in and starts a new one whose code is valid
// for 600 s until the relay says otherwise. The error line is cleared.
void start_browser_sign_in(AuthForm& form, platform::SteadyTime now);
// Tells the worker to stop and forgets the run; its later events are lost.
void cancel_device_sign_in(AuthForm& form);

// Takes every waiting browser event at once, in order: the code (its deadline
// now plus expires_in clamped to 30–600 s), the end with an address
// (SignedIn; the password is emptied) or with an error (the error line).
AuthFormOutcome take_device_events(AuthForm& form, platform::SteadyTime now);

// The browser panel's link: opens the activation page again, but only an
// https page (or http while the relay is on loopback); false otherwise.
bool reopen_activation_page(const agent::relay::DeviceCode& code);

// "ABCD-EFGH" for a code of exactly 8 bytes that splits at a character
// boundary; any other code as it is.
std::string display_user_code(std::string_view code);
// "Waiting for approval… expires in 9:05"; 0:00 once the deadline passed.
std::string approval_countdown(platform::SteadyTime deadline, platform::SteadyTime now);

// The web site's domain name, as the hint lines name it.
std::string web_site_domain();

// Where the card goes in a screen of width `sw` and height `sh` whose
// top-left corner is (x, y), for a form `form_height` tall (0 while not yet
// measured). A form that would not fit below the usual top raises the card,
// up to 8 points from the screen's top; only what still does not fit
// scrolls, and the card with its margins stays inside the screen.
struct AuthCardPlacement {
    float left = 0, top = 0, width = 0;
    float max_height = 0;  // of the scrollable form
    float form_width = 0;
    float close_x = 0, close_y = 0;  // the close button's top-left corner
};
inline constexpr float kAuthCloseButtonSize = 22;
AuthCardPlacement auth_card_placement(float x, float y, float sw, float sh, float form_height = 0);

} // namespace qov::settings

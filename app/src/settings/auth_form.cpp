// app/src/settings/auth_form.cpp
#include "app/src/settings/auth_form.hpp"

#include <algorithm>
#include <chrono>

#include <openssl/crypto.h>

#include "app/src/core/background.hpp"
#include "app/src/core/build_settings.hpp"
#include "app/src/core/opener.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::settings {

namespace {

constexpr std::string_view kEnterBoth = "Enter your email and password.";
constexpr std::string_view kWorkerGone = "Sign-in failed. Please try again.";
// Until the relay says how long its code lives.
constexpr std::chrono::seconds kFirstCodeLifetime{600};
constexpr std::uint64_t kMinCodeSeconds = 30, kMaxCodeSeconds = 600;
constexpr std::size_t kSplitCodeBytes = 8;

// Every byte the password's buffer ever held in this string, not only the
// current length, so no earlier longer text lingers.
void wipe_whole_buffer(std::string& secret) {
    // Growing to exactly the capacity cannot reallocate, so the data pointer still names the old
    // buffer and the size now covers its unused tail too.
    secret.resize(secret.capacity());
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Forgets an email sign-in in flight. The detached worker isn't stopped, but its result has no
// receiver left here, so it can't change the form later. The receiver and the busy flag are
// cleared together because submitting sets them together.
void drop_pending(AuthForm& form) {
    form.pending.reset();
    form.busy = false;
}

} // namespace

// Drops both kinds of sign-in still running, so a reopened card can't show an earlier attempt's
// result. The email, mode and opt-in stay as they were.
void open_auth_card(AuthForm& form) {
    form.visible = true;
    form.focus_email = true;
    form.focus_password = false;
    drop_pending(form);
    form.error.reset();
    form.info.reset();
    form.password.clear();
    cancel_device_sign_in(form);
}

void close_auth_card(AuthForm& form) {
    form.visible = false;
    drop_pending(form);
    form.password.clear();
    form.error.reset();
    form.info.reset();
    cancel_device_sign_in(form);
}

// Goes further than closing: the email, mode and opt-in are cleared as well. Visibility and the
// fetched provider list are left alone.
void reset_auth_form(AuthForm& form) {
    cancel_device_sign_in(form);
    drop_pending(form);
    form.error.reset();
    form.info.reset();
    form.create_mode = false;
    form.marketing_opt_in = false;
    wipe_whole_buffer(form.password);
    form.email.clear();
}

// Polled without blocking. An empty channel means the worker is still busy and the form stays
// untouched; any other status ends the attempt, so the form can be submitted again.
AuthFormOutcome take_email_result(AuthForm& form) {
    if (!form.pending) return {};
    platform::RecvResult<Result<void>> got = form.pending->try_recv();
    if (got.status == platform::RecvStatus::Empty) return {};
    drop_pending(form);
    // The channel closed with no result in it, so there is no error detail to show and a fixed
    // message stands in.
    if (got.status == platform::RecvStatus::Disconnected) {
        form.error = std::string(kWorkerGone);
        form.focus_password = true;
        return {};
    }
    // The receive itself succeeded here; this tests the sign-in result that it carried.
    if (!*got) {
        form.error = got->error().detail;
        form.focus_password = true;
        return {};
    }
    form.password.clear();
    form.error.reset();
    return {AuthFormOutcome::Kind::SignedIn, std::string(platform::trim_unicode(form.email))};
}

// Runs once per form: the flag is never lowered here, not even by a reset or a failed fetch.
void request_auth_providers(AuthForm& form) {
    if (form.providers_requested) return;
    form.providers_requested = true;
    auto [sender, receiver] = platform::make_channel<std::vector<std::string>>();
    form.providers_rx = std::move(receiver);
    platform::spawn_detached([sender = std::move(sender)]() mutable {
        agent::relay::fetch_auth_providers(std::move(sender), [] { core::request_repaint(); });
    });
}

void take_auth_providers(AuthForm& form) {
    if (!form.providers_rx) return;
    platform::RecvResult<std::vector<std::string>> got = form.providers_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return;
    // If the channel closed without a list, the providers already in the form stay. The receiver
    // is dropped either way, which ends the polling.
    if (got) form.providers = std::move(*got.value);
    form.providers_rx.reset();
}

// True means a worker was started. An email of only spaces counts as missing, while the password
// is taken untrimmed.
bool submit_auth_form(AuthForm& form) {
    if (form.busy) return false;
    form.info.reset();
    std::string email(platform::trim_unicode(form.email));
    if (email.empty() || form.password.empty()) {
        form.error = std::string(kEnterBoth);
        return false;
    }
    form.error.reset();
    form.busy = true;
    auto [sender, receiver] = platform::make_channel<Result<void>>();
    form.pending = std::move(receiver);
    // The worker owns copies, since it is detached and may outlive the form. The password is
    // copied rather than moved so the field keeps its text for a retry.
    platform::spawn_detached([sender = std::move(sender), email = std::move(email), password = form.password,
                              create = form.create_mode, opt_in = form.marketing_opt_in]() mutable {
        agent::relay::sign_in_worker(std::move(sender), std::move(email), std::move(password), create, opt_in);
        core::request_repaint();
    });
    return true;
}

void switch_auth_mode(AuthForm& form) {
    form.create_mode = !form.create_mode;
    form.error.reset();
}

void open_password_reset(AuthForm& form) {
    form.error.reset();
    const std::string page(build::kForgotPasswordPage);
    Result<void> opened = core::open_external(page);
    if (opened) {
        form.info = "Opened " + web_site_domain() + "/forgot in your browser — enter your email there.";
        return;
    }
    form.info.reset();
    form.error = "Couldn't open your browser (" + opened.error().detail + ") — go to " + page;
}

// Cancelling first keeps the form to one browser run at a time. The cancel flag is shared between
// form and worker, so it lives until both have let go of it.
void start_browser_sign_in(AuthForm& form, platform::SteadyTime now) {
    cancel_device_sign_in(form);
    form.error.reset();
    auto [sender, receiver] = platform::make_channel<agent::relay::DeviceSignInEvent>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    form.device = DeviceSignInState{std::move(receiver), std::nullopt, now + kFirstCodeLifetime, cancel};
    platform::spawn_detached([sender = std::move(sender), cancel]() mutable {
        agent::relay::browser_sign_in_worker(std::move(sender), cancel);
        core::request_repaint();
    });
}

void cancel_device_sign_in(AuthForm& form) {
    if (!form.device) return;
    // The flag must be raised before the reset, which drops the form's only handle on it. Raising
    // it doesn't wait for the worker.
    form.device->cancel->store(true);
    form.device.reset();
}

AuthFormOutcome take_device_events(AuthForm& form, platform::SteadyTime now) {
    if (!form.device) return {};
    std::vector<agent::relay::DeviceSignInEvent> batch;
    // The channel is drained before any event is handled, because handling one can reset the
    // device state that owns this receiver.
    for (;;) {
        platform::RecvResult<agent::relay::DeviceSignInEvent> got = form.device->events.try_recv();
        if (!got) break;
        batch.push_back(std::move(*got.value));
    }
    for (agent::relay::DeviceSignInEvent& event : batch) {
        if (auto* done = std::get_if<agent::relay::DeviceSignInDone>(&event.value)) {
            // The event lives in the batch, not in the device state, so it can still be read after
            // this.
            cancel_device_sign_in(form);
            if (done->error) {
                form.error = std::move(*done->error);
                continue;
            }
            form.password.clear();
            form.error.reset();
            return {AuthFormOutcome::Kind::SignedIn, std::move(done->email)};
        }
        // A code after the run ended in this same batch belongs to no run.
        if (!form.device) continue;
        auto& code = std::get<agent::relay::DeviceCode>(event.value);
        // A lifetime of 5 becomes 30, 300 stays, and 900 becomes 600. It is read before the code
        // is moved into the form below.
        const std::uint64_t seconds = std::clamp(code.expires_in, kMinCodeSeconds, kMaxCodeSeconds);
        form.device->deadline = now + std::chrono::seconds(seconds);
        form.device->code = std::move(code);
    }
    return {};
}

bool reopen_activation_page(const agent::relay::DeviceCode& code) {
    if (code.activate_url.empty() || !agent::relay::is_openable_activate_url(code.activate_url)) return false;
    return core::open_external(code.activate_url).ok();
}

// Eight bytes such as ABCD1234 become ABCD-1234. Another length, an existing dash, or a multi-byte
// character straddling the middle returns the code unchanged.
std::string display_user_code(std::string_view code) {
    constexpr std::size_t half = kSplitCodeBytes / 2;
    if (code.size() != kSplitCodeBytes || platform::is_utf8_continuation(code[half]) ||
        code.find('-') != std::string_view::npos)
        return std::string(code);
    return std::string(code.substr(0, half)) + "-" + std::string(code.substr(half));
}

// With 125 seconds left this shows 2:05. Fractions are cut off, so 59.9 seconds shows 0:59, and a
// passed deadline shows 0:00.
std::string approval_countdown(platform::SteadyTime deadline, platform::SteadyTime now) {
    const auto left = deadline > now ? std::chrono::duration_cast<std::chrono::seconds>(deadline - now).count() : 0;
    const auto seconds = left % 60;
    return "Waiting for approval… expires in " + std::to_string(left / 60) + ":" + (seconds < 10 ? "0" : "") +
           std::to_string(seconds);
}

// Cuts everything through the scheme separator first; otherwise the search for a path would stop
// at the scheme's own slashes.
std::string web_site_domain() {
    std::string_view site = build::kWebSite;
    if (const std::size_t scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
    if (const std::size_t path = site.find('/'); path != std::string_view::npos) site = site.substr(0, path);
    return std::string(site);
}

AuthCardPlacement auth_card_placement(float x, float y, float sw, float sh, float form_height) {
    constexpr float kMinWidth = 280, kMaxWidth = 460, kMargin = 40;
    constexpr float kAboveCentre = 190, kMinTop = 40, kBottomRoom = 140, kLowestTop = 8;
    constexpr float kMinFormHeight = 120, kInnerMargins = 48, kMinFormWidth = 200, kCardMargins = 44;
    AuthCardPlacement p;
    // A width of 1000 gives a 460 card and 300 gives 280. At 250 the outer minimum wins, so the
    // card is never wider than its area.
    p.width = std::min(sw, std::clamp(sw - kMargin, kMinWidth, kMaxWidth));
    p.left = std::max(x + sw / 2 - p.width / 2, x);
    float top = std::min(std::max(sh / 2 - kAboveCentre, kMinTop), std::max(sh - kBottomRoom, kLowestTop));
    float bottom_margin = kMargin;
    // Captures by reference, so the second call sees the top after it has moved.
    const auto fits = [&] { return top + kCardMargins + form_height <= sh - bottom_margin; };
    if (!fits()) {
        // Moves the card up only as far as the form needs. With height 400 and a form of 300, top
        // goes from 40 to 16 and the form fits exactly. At height 360 it stops at 8, and the
        // bottom margin then shrinks to 8, which again leaves 300.
        top = std::min(top, std::max(sh - bottom_margin - kCardMargins - form_height, kLowestTop));
        if (!fits()) bottom_margin = kLowestTop;
    }
    p.top = y + top;
    p.max_height = std::max(sh - top - bottom_margin - kCardMargins, kMinFormHeight);
    p.form_width = std::max(p.width - kInnerMargins, kMinFormWidth);
    p.close_x = p.left + p.width - 44;
    p.close_y = p.top + 18;
    return p;
}

} // namespace qov::settings

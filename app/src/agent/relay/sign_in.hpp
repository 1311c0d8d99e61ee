// app/src/agent/relay/sign_in.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::relay {

// Signing in by e-mail and through the browser. Each attempt runs on a worker
// thread of its own and sends its outcome on a channel; failures carry one
// line for the user as the Failure's detail.

// One blocking e-mail attempt on "/v1/auth/signin" or "/v1/auth/signup":
// probes the relay, posts the credentials, stores the session it gets back
// unless `is_wanted` (when given) says no one waits for it any more.
Result<void> email_sign_in(std::string_view path, std::string_view email, std::string_view password,
                           bool marketing_opt_in, const std::function<bool()>& is_wanted = {});

// The thread body: signs up (with the opt-in) when `create_account` is set,
// else signs in (opt-in false); sends the one result, then wipes the password.
// A sign-in whose card was closed meanwhile (the receiver is gone) stores
// nothing: the account's steps after a sign-in would not run for it.
void sign_in_worker(platform::Sender<Result<void>> results, std::string email, std::string password,
                    bool create_account, bool marketing_opt_in);

// What "/v1/device/start" gives for a browser sign-in.
struct DeviceCode {
    std::string user_code{};     // shown to the user
    std::string device_token{};  // the secret handle the flow polls with
    std::string activate_url{};  // may be empty
    std::uint64_t expires_in = 600;  // seconds, as the relay said
    bool page_opened = false;  // the flow handed `activate_url` to the browser
    bool operator==(const DeviceCode&) const = default;
};

// The end of a browser sign-in: the e-mail the relay returned (may be
// empty), or a line for the user.
struct DeviceSignInDone {
    std::optional<std::string> error{};
    std::string email{};
};

struct DeviceSignInEvent {
    std::variant<DeviceCode, DeviceSignInDone> value;
};

// The flow's clock, waits and opener, replaceable in tests.
struct DeviceFlowServices {
    const platform::Clock* clock = &platform::steady_clock();
    std::function<void(std::chrono::milliseconds)> sleep{};  // empty: the thread sleeps
    // Hands the activation page to the browser; empty: the system opener,
    // which QOV_DISABLE_EXTERNAL_OPEN turns off.
    std::function<Result<void>(std::string_view url)> open_page{};
};

// The thread body: asks for a code, opens its page (https only, or http when
// the relay is on loopback), sends the code, then polls every 2 s until the
// user approves, the code expires (its time clamped to 30–600 s), a poll
// fails, or `cancel` is set. Sends the code then the end, only the end, or
// nothing when cancelled.
void browser_sign_in_worker(platform::Sender<DeviceSignInEvent> events, std::shared_ptr<std::atomic<bool>> cancel,
                            DeviceFlowServices services = {});

// True when the activation page may be handed to the opener.
bool is_openable_activate_url(std::string_view url);

// The providers of "/v1/auth/providers" in the relay's order; empty on any
// failure. The thread body sends them once, then asks for a repaint.
std::vector<std::string> load_auth_providers();
void fetch_auth_providers(platform::Sender<std::vector<std::string>> providers, std::function<void()> request_repaint);

// ("google", "Continue with Google"), …; unknown ids keep their own text.
std::vector<std::pair<std::string, std::string>> provider_button_labels(const std::vector<std::string>& ids);

} // namespace qov::agent::relay

// app/src/agent/relay/sign_in.cpp
#include "app/src/agent/relay/sign_in.hpp"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "app/src/agent/relay/http_status.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/relay/wire_message.hpp"
#include "app/src/core/environment.hpp"
#include "app/src/core/opener.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::relay {
namespace {

// Two sign-in flows run here, both blocking and meant for worker threads. The e-mail flow makes
// sure the relay answers, posts the credentials and stores the returned token. The browser flow
// asks for a device code, hands it to the caller as an event, tries to open the activation page
// and polls until approval, failure, expiry or cancellation. Both end in store_sign_in, and both
// ask whether the sign-in is still wanted just before it, so an abandoned attempt doesn't replace
// the stored session. Failures become text ready to show the user.
constexpr std::string_view kUnreachable = "Couldn't reach the Qov relay. Check your connection and try again.";
constexpr std::string_view kUnexpected = "Unexpected response from the relay.";
constexpr std::string_view kExpired = "The sign-in request expired — try again.";
constexpr std::string_view kCancelled = "Sign-in cancelled.";
constexpr std::chrono::milliseconds kSignInTimeout{30'000};
constexpr std::chrono::milliseconds kDeviceTimeout{15'000};
// Also the wait before the first poll, since the loop sleeps before it asks.
constexpr std::chrono::milliseconds kPollGap{2'000};
constexpr std::uint64_t kDefaultExpiry = 600;
constexpr std::uint64_t kMinWait = 30;
constexpr std::uint64_t kMaxWait = 600;

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The reply as a JSON object; anything else counts as an empty one.
nlohmann::json reply_object(const std::string& body) {
    // With an empty object every later lookup simply finds nothing, so an answer that isn't JSON,
    // such as a proxy's HTML error page, leads to the callers' fallback texts instead of an
    // exception.
    nlohmann::json value = platform::parse_json_bounded(body);
    return value.is_object() ? value : nlohmann::json::object();
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // The type is tested first because get<std::string>() throws on a number or null; a member of
    // the wrong type counts as missing.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Failure user_failure(std::string text) { return fail(ErrorKind::Other, std::move(text)); }

std::string unreachable_with(const std::string& error) { return "Couldn't reach the Qov relay: " + error; }

std::string unsaved_session(const Failure& failure) {
    return "Signed in, but Qov couldn't save your session (" + failure.detail +
           "). Check that Qov can write to its data folder, then try again.";
}

void wipe(std::string& secret) {
    // OPENSSL_cleanse is used because a plain fill of memory that is about to be dropped may be
    // optimised away. It must run before clear(), which sets the size to 0 and would leave nothing
    // to overwrite.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Carries no session header: relay_send adds none, and the device flow identifies itself by the
// token in the body.
RelayResult<RelayReply> post_device(std::string path, std::string body) {
    return relay_send({.method = RelayRequest::Method::Post,
                       .path = std::move(path),
                       .body = std::move(body),
                       .timeout = kDeviceTimeout});
}

} // namespace

// An empty is_wanted means the result is always wanted. The checks run in order: relay reachable,
// answer arrived, 2xx status, token present, still wanted, token saved; the first that fails
// decides the message.
Result<void> email_sign_in(std::string_view path, std::string_view email, std::string_view password,
                           bool marketing_opt_in, const std::function<bool()>& is_wanted) {
    if (!ensure_relay()) return user_failure(std::string(kUnreachable));
    std::string body = relay_json_text(
        {{"email", email}, {"marketing_opt_in", marketing_opt_in}, {"password", password}});
    RelayRequest request{.method = RelayRequest::Method::Post,
                         .path = std::string(path),
                         .body = std::move(body),
                         .timeout = kSignInTimeout};
    add_relay_auth(request.headers);
    RelayResult<RelayReply> reply = relay_send(std::move(request));
    if (!reply) return user_failure(unreachable_with(reply.error().body));
    // Parsed before the status is looked at, because a refusal may carry its own "message", which
    // is preferred to the bare status text.
    const nlohmann::json answer = reply_object(reply->body);
    if (!is_success(reply->status)) {
        if (std::optional<std::string> message = string_member(answer, "message")) return user_failure(*message);
        return user_failure("Sign-in failed (" + status_text(reply->status) + ").");
    }
    std::optional<std::string> token = string_member(answer, "token");
    if (!token || token->empty()) return user_failure(std::string(kUnexpected));
    // The last moment to back out: the exchange may have taken up to 30 seconds, and after
    // store_sign_in the account has already changed.
    if (is_wanted && !is_wanted()) {
        wipe(*token);
        return user_failure(std::string(kCancelled));
    }
    Result<void> stored = store_sign_in(*token, email);
    // Wiped whether or not the save worked; the failure text below doesn't need the token.
    wipe(*token);
    if (!stored) return user_failure(unsaved_session(stored.error()));
    return {};
}

void sign_in_worker(platform::Sender<Result<void>> results, std::string email, std::string password,
                    bool create_account, bool marketing_opt_in) {
    // Captures the sender by reference, which holds because email_sign_in calls it only before
    // returning, while results is still alive.
    const auto is_wanted = [&results] { return results.is_wanted(); };
    Result<void> outcome = create_account
                               ? email_sign_in("/v1/auth/signup", email, password, marketing_opt_in, is_wanted)
                               : email_sign_in("/v1/auth/signin", email, password, false, is_wanted);
    (void)results.send(std::move(outcome));
    // Has to wait until email_sign_in has returned, as that function only holds a view of this
    // string.
    wipe(password);
    email.clear();
}

bool is_openable_activate_url(std::string_view url) {
    return url.starts_with("https://") || (url.starts_with("http://") && is_loopback_base(relay_base_url()));
}

namespace {

DeviceSignInDone failed_with(std::string text) { return {.error = std::move(text)}; }

// Steps up to the code: the code, or the end to send instead.
std::variant<DeviceCode, DeviceSignInDone> start_device_sign_in() {
    if (!ensure_relay()) return failed_with(std::string(kUnreachable));
    RelayResult<RelayReply> reply = post_device("/v1/device/start", "{}");
    if (!reply) return failed_with(unreachable_with(reply.error().body));
    const nlohmann::json answer = reply_object(reply->body);
    if (!is_success(reply->status))
        return failed_with(string_member(answer, "message")
                               .value_or("Browser sign-in unavailable (" + status_text(reply->status) + ")."));
    DeviceCode code{.user_code = string_member(answer, "user_code").value_or(""),
                    .device_token = string_member(answer, "device_token").value_or(""),
                    .activate_url = string_member(answer, "activate_url").value_or("")};
    // The address may be missing, since the user can still type the code, but without the code or
    // the device token no poll could succeed.
    if (code.user_code.empty() || code.device_token.empty()) return failed_with(std::string(kUnexpected));
    const auto expires = answer.find("expires_in");
    // A negative, fractional or text value falls back to 600 seconds; 0 is accepted here and
    // raised to the minimum by the polling loop.
    code.expires_in = expires != answer.end() && expires->is_number_unsigned() ? expires->get<std::uint64_t>()
                                                                               : kDefaultExpiry;
    return code;
}

// One poll's verdict: keep polling (none) or the end.
std::optional<DeviceSignInDone> poll_once(const DeviceCode& code, const std::atomic<bool>& cancel) {
    RelayResult<RelayReply> reply = post_device("/v1/device/poll", relay_json_text({{"device_token", code.device_token}}));
    if (!reply) return failed_with(unreachable_with(reply.error().body));
    const nlohmann::json answer = reply_object(reply->body);
    // Being told to slow down isn't a refusal, so the loop just asks again after its usual gap.
    // This must come before the success test, which would end the flow.
    if (reply->status == 429) return std::nullopt;
    if (!is_success(reply->status)) return failed_with(string_member(answer, "message").value_or(std::string(kExpired)));
    // A missing status compares unequal too and counts as still pending.
    if (string_member(answer, "status") != "approved") return std::nullopt;
    std::string token = string_member(answer, "token").value_or("");
    const std::string email = string_member(answer, "email").value_or("");
    if (token.empty()) return failed_with(std::string(kUnexpected));
    // Cancelled while this poll was on its way: a cancelled flow stores nothing.
    if (cancel.load()) {
        wipe(token);
        return failed_with(std::string(kCancelled));
    }
    Result<void> stored = store_sign_in(token, email);
    wipe(token);
    if (!stored) return failed_with(unsaved_session(stored.error()));
    return DeviceSignInDone{.email = email};
}

// Turned off, nothing opens: the sign-in card says so rather than "We opened".
Result<void> open_with_system(std::string_view url) {
    // The failure returned here leaves page_opened false. A services.open_page given by the caller
    // is used instead of this function, so the variable doesn't affect it.
    if (core::env_var_not_blank("QOV_DISABLE_EXTERNAL_OPEN"))
        return fail(ErrorKind::Unsupported, "external opening is turned off");
    return core::open_external(url);
}

} // namespace

// Sends either one end event, or the code followed by at most one end event. A cancellation
// noticed here sends nothing; only one noticed inside poll_once is reported. services.clock must
// be set, while open_page and sleep have fallbacks.
void browser_sign_in_worker(platform::Sender<DeviceSignInEvent> events, std::shared_ptr<std::atomic<bool>> cancel,
                            DeviceFlowServices services) {
    std::variant<DeviceCode, DeviceSignInDone> started = start_device_sign_in();
    if (auto* done = std::get_if<DeviceSignInDone>(&started)) {
        (void)events.send({std::move(*done)});
        return;
    }
    DeviceCode code = std::get<DeviceCode>(std::move(started));
    if (cancel->load()) {
        wipe(code.device_token);
        return;
    }
    // An opener failure is not fatal: the card shows the code and the address.
    if (!code.activate_url.empty() && is_openable_activate_url(code.activate_url))
        code.page_opened = (services.open_page ? services.open_page(code.activate_url) : open_with_system(code.activate_url)).ok();
    (void)events.send({code});

    const auto sleep = [&](std::chrono::milliseconds gap) {
        if (services.sleep) services.sleep(gap);
        else std::this_thread::sleep_for(gap);
    };
    // Keeps the polling time within bounds whatever the relay says: 10 becomes 30, 3600 becomes
    // 600, and 300 stays.
    const std::uint64_t wait = std::clamp(code.expires_in, kMinWait, kMaxWait);
    const platform::SteadyTime deadline = services.clock->now() + std::chrono::seconds(wait);
    while (!cancel->load()) {
        // Checked before the sleep, so one last poll may start just past the deadline. With a wait
        // of 30 and instant answers, polls run at 2, 4 and so on up to 30 seconds, 15 in all, and
        // then the flow expires.
        if (services.clock->now() >= deadline) {
            (void)events.send({failed_with(std::string(kExpired))});
            break;
        }
        sleep(kPollGap);
        // The flag may have been set during the sleep, which it doesn't interrupt; checking again
        // saves a needless request.
        if (cancel->load()) break;
        if (std::optional<DeviceSignInDone> done = poll_once(code, *cancel)) {
            (void)events.send({std::move(*done)});
            break;
        }
    }
    wipe(code.device_token);
}

std::vector<std::string> load_auth_providers() {
    RelayResult<std::string> body = relay_get("/v1/auth/providers");
    // Failure and an empty list look the same to the caller: no providers to offer.
    if (!body) return {};
    const nlohmann::json answer = platform::parse_json_bounded(body.value());
    if (!answer.is_object()) return {};
    const auto list = answer.find("providers");
    if (list == answer.end() || !list->is_array()) return {};
    std::vector<std::string> ids;
    for (const nlohmann::json& id : *list)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

// The list is sent before the repaint is requested, so the new frame can already find it.
void fetch_auth_providers(platform::Sender<std::vector<std::string>> providers, std::function<void()> request_repaint) {
    (void)providers.send(load_auth_providers());
    if (request_repaint) request_repaint();
}

std::vector<std::pair<std::string, std::string>> provider_button_labels(const std::vector<std::string>& ids) {
    std::vector<std::pair<std::string, std::string>> labels;
    for (const std::string& id : ids) {
        // An unknown id is shown as it stands, so "sso" gives "Continue with sso"; the pair keeps
        // the raw id beside the label.
        const std::string name = id == "google" ? "Google" : id == "github" ? "GitHub" : id == "apple" ? "Apple" : id;
        labels.emplace_back(id, "Continue with " + name);
    }
    return labels;
}

} // namespace qov::agent::relay

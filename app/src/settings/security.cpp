// app/src/settings/security.cpp
#include "app/src/settings/security.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/core/background.hpp"
#include "app/src/records/json_writer.hpp"
#include "app/src/settings/settings_window.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/json_bounded.hpp"
#include "platform/src/text.hpp"

namespace qov::settings {

using nlohmann::json;

namespace {

// Runs the session list, the login history, the sign-out of other sessions and the password change
// as worker jobs, each answering once through a receiver in the settings window. The window's side
// polls these receivers each frame without waiting; a list is fetched when its loaded flag is
// false and no receiver is present, so clearing the flag is how a finished change asks for fresh
// rows. On the worker's side each call first ensures the relay, then sends a request with the
// relay's auth headers and turns the reply into rows or a failure text.
constexpr std::chrono::seconds kListTimeout{20};
constexpr std::chrono::seconds kPasswordTimeout{60};
constexpr std::string_view kDot = " · ";

// --- Records from the relay's JSON ---

std::string text_member(const json& element, const char* key) {
    // An element that is no object, or a member of another type, gives an empty text and no
    // exception, so one odd row cannot lose the whole list.
    if (!element.is_object()) return {};
    const auto it = element.find(key);
    return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A non-negative integer; a negative, fractional or text value is unknown.
std::uint64_t time_member(const json& element, const char* key) {
    if (!element.is_object()) return 0;
    const auto it = element.find(key);
    // The parser stores 5 as unsigned, -5 as signed and 5.0 as a float, so this one test sorts
    // them out.
    return it != element.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// Anything but a true boolean is false, so a session without a readable "current" counts as
// another device's in can_revoke_others.
bool bool_member(const json& element, const char* key) {
    if (!element.is_object()) return false;
    const auto it = element.find(key);
    return it != element.end() && it->is_boolean() && it->get<bool>();
}

bool is_success(std::uint16_t status) { return status >= 200 && status < 300; }

agent::relay::RelayRequest relay_request(agent::relay::RelayRequest::Method method, std::string path, std::chrono::seconds timeout) {
    agent::relay::RelayRequest request;
    request.method = method;
    request.path = std::move(path);
    request.timeout = timeout;
    agent::relay::add_relay_auth(request.headers);
    return request;
}

// GET of one list: its array under `key` (none, or not an array: empty), or
// the failure text the card shows.
template <class Row>
Result<std::vector<Row>, std::string> load_list(std::string path, std::string_view what, const char* key,
                                                std::vector<Row> (*parse)(const json&)) {
    if (!agent::relay::ensure_relay()) return std::string("relay unreachable");
    agent::relay::RelayResult<agent::relay::RelayReply> reply =
        agent::relay::relay_send(relay_request(agent::relay::RelayRequest::Method::Get, std::move(path), kListTimeout));
    if (!reply) return reply.error().body;
    // For example "sessions failed (503)".
    if (!is_success(reply->status)) return std::string(what) + " failed (" + std::to_string(reply->status) + ")";
    const json body = platform::parse_json_bounded(reply->body);
    // A body that does not parse comes back as a discarded value, not as an exception, and is told
    // apart here from a readable answer without the list.
    if (body.is_discarded()) return std::string(what) + " failed (unreadable answer: not JSON, or nested too deep)";
    // Indexing a const object needs the key to exist, so contains has to be asked before
    // body[key].
    if (!body.is_object() || !body.contains(key) || !body[key].is_array()) return std::vector<Row>{};
    return parse(body[key]);
}

// One answer of a one-message channel: none while it is still coming; a
// worker that ended without sending is the failure `stopped`.
template <class T, class Stopped>
std::optional<T> take_answer(std::optional<platform::Receiver<T>>& rx, Stopped stopped) {
    if (!rx) return std::nullopt;
    platform::RecvResult<T> got = rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return std::nullopt;
    // The result already holds the value, so the receiver can go. Its absence is what marks the
    // job as finished and lets another one start.
    rx.reset();
    if (got.status == platform::RecvStatus::Disconnected) return stopped();
    return std::move(*got.value);
}

template <class Job>
auto start_job(Job job, const char* name) {
    return std::optional(core::spawn_job(std::move(job), name));
}

void start_wanted_loads(SettingsWindow& window) {
    // Both tests are needed: without the receiver test each frame of a running load would start
    // another worker.
    if (!window.sessions_loaded && !window.sessions_rx) window.sessions_rx = start_job(load_sessions, "settings-sessions");
    if (!window.history_loaded && !window.history_rx)
        window.history_rx = start_job(load_login_history, "settings-history");
}

} // namespace

// --- Records and texts ---

std::vector<SessionRow> parse_session_rows(const json& elements) {
    // One row for each element, even a malformed one, whose fields are then empty, 0 or false.
    std::vector<SessionRow> rows;
    for (const json& e : elements)
        rows.push_back(SessionRow{text_member(e, "id"), text_member(e, "browser"), text_member(e, "os"),
                                  text_member(e, "device"), text_member(e, "ip"), time_member(e, "created"),
                                  time_member(e, "last_active"), bool_member(e, "current")});
    return rows;
}

std::vector<LoginEvent> parse_login_events(const json& elements) {
    std::vector<LoginEvent> events;
    for (const json& e : elements)
        events.push_back(LoginEvent{text_member(e, "outcome"), text_member(e, "reason"), text_member(e, "browser"),
                                    text_member(e, "os"), text_member(e, "device"), text_member(e, "ip"),
                                    time_member(e, "ts")});
    return events;
}

std::string age_label(std::uint64_t now, std::uint64_t t) {
    constexpr std::uint64_t kMinute = 60, kHour = 3600, kDay = 86400;
    // 0 is what time_member gives for an unknown time.
    if (t == 0) return "—";
    // A time ahead of this computer's clock counts as now; the unsigned subtraction would
    // otherwise wrap to a huge age.
    const std::uint64_t d = t > now ? 0 : now - t;
    // Up to 119 s is "active now", so minutes start at "2 min ago". Divisions round down: 7199 s
    // is "1 hour ago", 7200 s "2 hours ago".
    if (d < 2 * kMinute) return "active now";
    if (d < kHour) return std::to_string(d / kMinute) + " min ago";
    if (d < kDay) return std::to_string(d / kHour) + (d >= 2 * kHour ? " hours ago" : " hour ago");
    return std::to_string(d / kDay) + (d >= 2 * kDay ? " days ago" : " day ago");
}

std::string format_utc_minute(std::uint64_t t) {
    const platform::CivilDate date = platform::civil_from_days(static_cast<std::int64_t>(t / 86400));
    // The seconds into the day; with t = 90061 the day number is 1 and 3661 s remain, shown as
    // 01:01.
    const std::uint64_t seconds = t % 86400;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u UTC", static_cast<long long>(date.year), date.month,
                  date.day, static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds % 3600 / 60));
    return text;
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // The dot goes in only once there is text before it, so the line never starts with one.
        if (!text.empty()) text += kDot;
        text += part;
    }
    return text;
}

std::string ip_part(const std::string& ip) { return ip.empty() ? "IP unknown" : "IP " + ip; }

// This program's own rows name the device in their title already.
bool shows_device(const std::string& device, const std::string& browser) { return !device.empty() && browser != "Qov"; }

} // namespace

std::string session_details(const SessionRow& session) {
    std::vector<std::string> parts{ip_part(session.ip)};
    if (shows_device(session.device, session.browser)) parts.push_back(session.device);
    // A created time of 0 means unknown and must not be shown as a date.
    parts.push_back(session.created ? "signed in " + format_utc_minute(session.created) : "sign-in time unknown");
    return joined(parts);
}

LoginEventTitle login_event_title(const LoginEvent& event) {
    // The outcome is looked at before the reason, so a failed attempt with the reason "oauth"
    // still reads as failed. Any other outcome, even an empty one, is titled as a sign-in.
    if (event.outcome == "failed") {
        if (event.reason == "bad_credentials") return {"Failed sign-in attempt", "(bad credentials)"};
        return {"Failed sign-in attempt", std::nullopt};
    }
    if (event.reason == "oauth") return {"Signed in with browser", std::nullopt};
    if (event.reason == "signup") return {"Account created", std::nullopt};
    return {"Signed in", std::nullopt};
}

std::string login_event_details(const LoginEvent& event) {
    std::vector<std::string> parts{event.ts ? format_utc_minute(event.ts) : "date unknown",
                                   agent::relay::device_label(event.browser, event.os)};
    if (shows_device(event.device, event.browser)) parts.push_back(event.device);
    parts.push_back(ip_part(event.ip));
    return joined(parts);
}

// --- The calls ---

SessionsLoad load_sessions() { return load_list("/v1/sessions", "sessions", "sessions", parse_session_rows); }

HistoryLoad load_login_history() {
    // The array is named "events" in the answer, while failure texts speak of "history".
    return load_list("/v1/login-history?limit=50", "history", "events", parse_login_events);
}

// None means success; a text is the failure line to show. It waits for the relay's reply, so it
// belongs on a worker.
std::optional<std::string> revoke_other_sessions() {
    if (!agent::relay::ensure_relay()) return "relay unreachable";
    agent::relay::RelayResult<agent::relay::RelayReply> reply =
        agent::relay::relay_send(relay_request(agent::relay::RelayRequest::Method::Post, "/v1/sessions/revoke-others", kListTimeout));
    if (!reply) return reply.error().body;
    if (!is_success(reply->status)) return "revoke failed (" + std::to_string(reply->status) + ")";
    return std::nullopt;
}

bool step_security_lists(SettingsWindow& window) {
    // A worker that ended without an answer is turned into an ordinary failure, so the branches
    // below need no case of their own for it.
    const auto stopped_list = [] { return std::string(kRequestStopped); };
    if (std::optional<SessionsLoad> load = take_answer(window.sessions_rx, [&] { return SessionsLoad(stopped_list()); })) {
        if (*load) {
            window.sessions = std::move(load->value());
            window.sessions_error.reset();
        } else {
            // The rows of an earlier load stay; only the error line changes.
            window.sessions_error = load->error();
        }
        // Set after a failure too: the flag means answered, not succeeded. Otherwise
        // start_wanted_loads would send a new request as soon as each one failed.
        window.sessions_loaded = true;
    }
    // Two layers: the outer none means no answer yet, the inner none means the other sessions were
    // signed out.
    if (std::optional<std::optional<std::string>> revoke =
            take_answer(window.revoke_rx, [&] { return std::optional<std::string>(stopped_list()); })) {
        if (*revoke) {
            window.sessions_error = std::move(**revoke);
        } else {
            window.sessions_error.reset();
            // The rows still list the sessions just signed out, so the list is to be fetched
            // again.
            window.sessions_loaded = false;
        }
    }
    if (std::optional<HistoryLoad> load = take_answer(window.history_rx, [&] { return HistoryLoad(stopped_list()); })) {
        if (*load) {
            window.login_events = std::move(load->value());
            window.history_error.reset();
        } else {
            window.history_error = load->error();
        }
        window.history_loaded = true;
    }
    // Comes after the answers are taken, so a flag cleared above can start its load in this same
    // call.
    start_wanted_loads(window);
    // The password request counts as running here, though its answer is taken by
    // take_password_change.
    return window.pw_rx || window.sessions_rx || window.revoke_rx || window.history_rx;
}

bool can_revoke_others(const SettingsWindow& window) {
    // False for an empty list and for one that holds only the current session, as there is nobody
    // to sign out.
    return !window.revoke_rx &&
           std::any_of(window.sessions.begin(), window.sessions.end(), [](const SessionRow& s) { return !s.current; });
}

void start_revoke_others(SettingsWindow& window) {
    // Assigning replaces the receiver, and with it the answer of a request still running;
    // can_revoke_others is false during that time.
    window.revoke_rx = start_job(revoke_other_sessions, "settings-revoke");
}

void reset_security_lists(SettingsWindow& window) {
    window.sessions.clear();
    window.sessions_loaded = false;
    window.sessions_error.reset();
    // Dropping the receivers discards answers still on their way, so rows asked for before the
    // reset cannot appear after it. With the flags false, the next step loads both lists anew. The
    // password fields and their request are left alone.
    window.sessions_rx.reset();
    window.revoke_rx.reset();
    window.login_events.clear();
    window.history_loaded = false;
    window.history_error.reset();
    window.history_rx.reset();
}

// --- The password ---

std::optional<std::string> password_check_message(std::string_view new_password, std::string_view confirm) {
    // An empty confirmation is no mismatch yet. With "abc" and "abd" the mismatch is reported
    // before the length; with "abc" and nothing, the length is.
    if (!confirm.empty() && confirm != new_password) return "New passwords don't match.";
    if (!new_password.empty() && platform::char_count(new_password) < 8) return "Use at least 8 characters.";
    return std::nullopt;
}

bool password_can_submit(const SettingsWindow& window) {
    // Characters count, not bytes: eight two-byte letters are enough. Equality with a new password
    // of this length also rules out an empty confirmation.
    return platform::char_count(window.pw_new.text) >= 8 && !window.pw_current.text.empty() &&
           window.pw_new.text == window.pw_confirm.text && !window.pw_rx;
}

void wipe_passwords(SettingsWindow& window) {
    // Pointers, because a SecretText can be moved but not copied into the list.
    for (SecretText* secret : {&window.pw_current, &window.pw_new, &window.pw_confirm}) secret->wipe();
}

void start_password_change(SettingsWindow& window) {
    window.pw_status.reset();
    // The job gets its own copies, so typing in the fields while the request runs does not change
    // what is sent. Being SecretText, the copies are overwritten when the job is destroyed. The
    // fields keep their text until the change succeeds.
    window.pw_rx = start_job(
        [current = SecretText(window.pw_current.text), replacement = SecretText(window.pw_new.text)] {
            return change_password(current.text, replacement.text);
        },
        "settings-password");
}

bool take_password_change(SettingsWindow& window) {
    if (!window.pw_rx) return false;
    platform::RecvResult<PasswordChange> got = window.pw_rx->try_recv();
    // True tells the caller that the request is still running; false covers both a finished
    // request and none at all.
    if (got.status == platform::RecvStatus::Empty) return true;
    window.pw_rx.reset();
    if (got.status == platform::RecvStatus::Disconnected) {
        window.pw_status = std::string(kRequestStopped);
    } else if (!got.value->revoked) {
        // The typed passwords stay after a failure, so the user can correct one and try again.
        window.pw_status = std::move(got.value->error);
    } else {
        const std::uint64_t revoked = *got.value->revoked;
        // A count of 2 gives "signed out 2 other device(s)"; 0 leaves that part out.
        window.pw_status = revoked > 0 ? "Password changed — signed out " + std::to_string(revoked) + " other device(s)."
                                       : std::string("Password changed.");
        wipe_passwords(window);
        window.sessions_loaded = false;  // the relay signed the others out
    }
    return false;
}

PasswordChange read_password_change(std::uint16_t status, std::string_view body) {
    // An unreadable body becomes a discarded value, which is no object, so the checks below treat
    // it like an answer without details.
    const json reply = platform::parse_json_bounded(body);
    if (is_success(status)) {
        // The status alone decides success. Without a usable count the result is 0, which still
        // counts as changed; none is kept for failures.
        const bool counted = reply.is_object() && reply.contains("revoked") && reply["revoked"].is_number_unsigned();
        return PasswordChange{counted ? reply["revoked"].get<std::uint64_t>() : 0, {}};
    }
    const std::string generic = "Could not change password (" + std::to_string(status) + ").";
    // Without an error code only the status is left to report, such as "Could not change password
    // (500).".
    if (!reply.is_object() || !reply.contains("error") || !reply["error"].is_string()) return {std::nullopt, generic};
    const std::string code = reply["error"].get<std::string>();
    if (code == "wrong_current") return {std::nullopt, "Current password is incorrect."};
    if (code == "weak_password") return {std::nullopt, "New password must be 8–200 characters."};
    // Known codes have their own texts above; for any other code the relay's message is shown when
    // there is one.
    if (reply.contains("message") && reply["message"].is_string()) return {std::nullopt, reply["message"].get<std::string>()};
    return {std::nullopt, "Could not change password."};
}

namespace {

// Written once into room made beforehand, so no copy of either password is
// left in memory that was given back: the relay client wipes the text it
// sends once the request is over.
std::string password_change_body(std::string_view current, std::string_view replacement) {
    constexpr std::size_t kEscapedBytesPerByte = 6;  // "\u00XX"
    std::string body;
    // Growing the string would leave a partial copy in the freed buffer, so the worst case is
    // reserved. The fixed text and the four quotes take 23 bytes, within the 32; passwords of 10
    // and 12 bytes reserve 32 + 6 * 22 = 164.
    body.reserve(32 + kEscapedBytesPerByte * (current.size() + replacement.size()));
    body += "{\"current\":";
    records::append_json_string(body, current);
    body += ",\"new\":";
    records::append_json_string(body, replacement);
    body += '}';
    return body;
}

} // namespace

PasswordChange change_password(const std::string& current, const std::string& replacement) {
    if (!agent::relay::ensure_relay()) return {std::nullopt, "relay unreachable"};
    agent::relay::RelayRequest request = relay_request(agent::relay::RelayRequest::Method::Post, "/v1/auth/change-password", kPasswordTimeout);
    request.body = password_change_body(current, replacement);
    // Moved, so the body with both passwords is not duplicated on its way to the relay client.
    agent::relay::RelayResult<agent::relay::RelayReply> reply = agent::relay::relay_send(std::move(request));
    if (!reply) return {std::nullopt, reply.error().body};
    return read_password_change(reply->status, reply->body);
}

} // namespace qov::settings

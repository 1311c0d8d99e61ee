// app/src/app/settings_view/security_page.cpp
#include "app/src/app/settings_view/security_page.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/settings_view/settings_rows.hpp"
#include "app/src/core/background.hpp"
#include "app/src/records/json_writer.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::app {

using nlohmann::json;
using namespace settings_ink;

namespace {

constexpr std::chrono::seconds kListTimeout{20};
constexpr std::chrono::seconds kPasswordTimeout{60};
constexpr std::chrono::milliseconds kPollEvery{150};
constexpr float kLabel = 13, kNote = 11.5f, kSmall = 10.5f, kCardWidth = 560;
constexpr std::string_view kDot = " · ";

// --- Records from the relay's JSON ---

std::string text_member(const json& element, const char* key) {
    if (!element.is_object()) return {};
    const auto it = element.find(key);
    return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A non-negative integer; a negative, fractional or text value is unknown.
std::uint64_t time_member(const json& element, const char* key) {
    if (!element.is_object()) return 0;
    const auto it = element.find(key);
    return it != element.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

bool bool_member(const json& element, const char* key) {
    if (!element.is_object()) return false;
    const auto it = element.find(key);
    return it != element.end() && it->is_boolean() && it->get<bool>();
}

bool is_success(std::uint16_t status) { return status >= 200 && status < 300; }

agent::RelayRequest relay_request(agent::RelayRequest::Method method, std::string path, std::chrono::seconds timeout) {
    agent::RelayRequest request;
    request.method = method;
    request.path = std::move(path);
    request.timeout = timeout;
    agent::add_relay_auth(request.headers);
    return request;
}

// GET of one list: its array under `key` (none, or not an array: empty), or
// the failure text the card shows.
template <class Row>
Result<std::vector<Row>, std::string> load_list(std::string path, std::string_view what, const char* key,
                                                std::vector<Row> (*parse)(const json&)) {
    if (!agent::ensure_relay()) return std::string("relay unreachable");
    agent::RelayResult<agent::RelayReply> reply =
        agent::relay_send(relay_request(agent::RelayRequest::Method::Get, std::move(path), kListTimeout));
    if (!reply) return reply.error().body;
    if (!is_success(reply->status)) return std::string(what) + " failed (" + std::to_string(reply->status) + ")";
    const json body = platform::parse_json_bounded(reply->body);
    if (body.is_discarded()) return std::string(what) + " failed (unreadable answer: not JSON, or nested too deep)";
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
    rx.reset();
    if (got.status == platform::RecvStatus::Disconnected) return stopped();
    return std::move(*got.value);
}

template <class Job>
auto start_job(Job job, const char* name) {
    return std::optional(spawn_job(std::move(job), name));
}

void start_wanted_loads(SettingsWindow& window) {
    if (!window.sessions_loaded && !window.sessions_rx) window.sessions_rx = start_job(load_sessions, "settings-sessions");
    if (!window.history_loaded && !window.history_rx)
        window.history_rx = start_job(load_login_history, "settings-history");
}

} // namespace

// --- Records and texts ---

std::vector<SessionRow> parse_session_rows(const json& elements) {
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
    if (t == 0) return "—";
    const std::uint64_t d = t > now ? 0 : now - t;
    if (d < 2 * kMinute) return "active now";
    if (d < kHour) return std::to_string(d / kMinute) + " min ago";
    if (d < kDay) return std::to_string(d / kHour) + (d >= 2 * kHour ? " hours ago" : " hour ago");
    return std::to_string(d / kDay) + (d >= 2 * kDay ? " days ago" : " day ago");
}

std::string format_utc_minute(std::uint64_t t) {
    const platform::CivilDate date = platform::civil_from_days(static_cast<std::int64_t>(t / 86400));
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
    parts.push_back(session.created ? "signed in " + format_utc_minute(session.created) : "sign-in time unknown");
    return joined(parts);
}

LoginEventTitle login_event_title(const LoginEvent& event) {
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
                                   agent::device_label(event.browser, event.os)};
    if (shows_device(event.device, event.browser)) parts.push_back(event.device);
    parts.push_back(ip_part(event.ip));
    return joined(parts);
}

// --- The calls ---

SessionsLoad load_sessions() { return load_list("/v1/sessions", "sessions", "sessions", parse_session_rows); }

HistoryLoad load_login_history() {
    return load_list("/v1/login-history?limit=50", "history", "events", parse_login_events);
}

std::optional<std::string> revoke_other_sessions() {
    if (!agent::ensure_relay()) return "relay unreachable";
    agent::RelayResult<agent::RelayReply> reply =
        agent::relay_send(relay_request(agent::RelayRequest::Method::Post, "/v1/sessions/revoke-others", kListTimeout));
    if (!reply) return reply.error().body;
    if (!is_success(reply->status)) return "revoke failed (" + std::to_string(reply->status) + ")";
    return std::nullopt;
}

bool step_security_lists(SettingsWindow& window) {
    const auto stopped_list = [] { return std::string(kRequestStopped); };
    if (std::optional<SessionsLoad> load = take_answer(window.sessions_rx, [&] { return SessionsLoad(stopped_list()); })) {
        if (*load) {
            window.sessions = std::move(load->value());
            window.sessions_error.reset();
        } else {
            window.sessions_error = load->error();
        }
        window.sessions_loaded = true;
    }
    if (std::optional<std::optional<std::string>> revoke =
            take_answer(window.revoke_rx, [&] { return std::optional<std::string>(stopped_list()); })) {
        if (*revoke) {
            window.sessions_error = std::move(**revoke);
        } else {
            window.sessions_error.reset();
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
    start_wanted_loads(window);
    return window.pw_rx || window.sessions_rx || window.revoke_rx || window.history_rx;
}

bool can_revoke_others(const SettingsWindow& window) {
    return !window.revoke_rx &&
           std::any_of(window.sessions.begin(), window.sessions.end(), [](const SessionRow& s) { return !s.current; });
}

void start_revoke_others(SettingsWindow& window) {
    window.revoke_rx = start_job(revoke_other_sessions, "settings-revoke");
}

void reset_security_lists(SettingsWindow& window) {
    window.sessions.clear();
    window.sessions_loaded = false;
    window.sessions_error.reset();
    window.sessions_rx.reset();
    window.revoke_rx.reset();
    window.login_events.clear();
    window.history_loaded = false;
    window.history_error.reset();
    window.history_rx.reset();
}

// --- The password ---

std::optional<std::string> password_check_message(std::string_view new_password, std::string_view confirm) {
    if (!confirm.empty() && confirm != new_password) return "New passwords don't match.";
    if (!new_password.empty() && platform::char_count(new_password) < 8) return "Use at least 8 characters.";
    return std::nullopt;
}

bool password_can_submit(const SettingsWindow& window) {
    return platform::char_count(window.pw_new.text) >= 8 && !window.pw_current.text.empty() &&
           window.pw_new.text == window.pw_confirm.text && !window.pw_rx;
}

void wipe_passwords(SettingsWindow& window) {
    for (SecretText* secret : {&window.pw_current, &window.pw_new, &window.pw_confirm}) secret->wipe();
}

void start_password_change(SettingsWindow& window) {
    window.pw_status.reset();
    auto [sender, receiver] = platform::make_channel<PasswordChange>();
    window.pw_rx = std::move(receiver);
    platform::spawn_detached(
        [sender = std::move(sender), current = window.pw_current.text, replacement = window.pw_new.text]() mutable {
            (void)sender.send(change_password(current, replacement));
            OPENSSL_cleanse(current.data(), current.capacity());
            OPENSSL_cleanse(replacement.data(), replacement.capacity());
            request_repaint();
        },
        "settings-password");
}

bool take_password_change(SettingsWindow& window) {
    if (!window.pw_rx) return false;
    platform::RecvResult<PasswordChange> got = window.pw_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return true;
    window.pw_rx.reset();
    if (got.status == platform::RecvStatus::Disconnected) {
        window.pw_status = std::string(kRequestStopped);
    } else if (!got.value->revoked) {
        window.pw_status = std::move(got.value->error);
    } else {
        const std::uint64_t revoked = *got.value->revoked;
        window.pw_status = revoked > 0 ? "Password changed — signed out " + std::to_string(revoked) + " other device(s)."
                                       : std::string("Password changed.");
        wipe_passwords(window);
        window.sessions_loaded = false;  // the relay signed the others out
    }
    return false;
}

PasswordChange read_password_change(std::uint16_t status, std::string_view body) {
    const json reply = platform::parse_json_bounded(body);
    if (is_success(status)) {
        const bool counted = reply.is_object() && reply.contains("revoked") && reply["revoked"].is_number_unsigned();
        return PasswordChange{counted ? reply["revoked"].get<std::uint64_t>() : 0, {}};
    }
    const std::string generic = "Could not change password (" + std::to_string(status) + ").";
    if (!reply.is_object() || !reply.contains("error") || !reply["error"].is_string()) return {std::nullopt, generic};
    const std::string code = reply["error"].get<std::string>();
    if (code == "wrong_current") return {std::nullopt, "Current password is incorrect."};
    if (code == "weak_password") return {std::nullopt, "New password must be 8–200 characters."};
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
    if (!agent::ensure_relay()) return {std::nullopt, "relay unreachable"};
    agent::RelayRequest request = relay_request(agent::RelayRequest::Method::Post, "/v1/auth/change-password", kPasswordTimeout);
    request.body = password_change_body(current, replacement);
    agent::RelayResult<agent::RelayReply> reply = agent::relay_send(std::move(request));
    if (!reply) return {std::nullopt, reply.error().body};
    return read_password_change(reply->status, reply->body);
}

// --- Drawing ---

namespace {

const Themed kFailedFill = theme_pair(Token::failed_fill);
const Themed kFailedBorder = theme_pair(Token::failed_border);

ImU32 with_alpha(ImU32 colour, int alpha) { return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT); }

void bold_text(ui::Frame& f, std::string_view text, float size, ImU32 colour) {
    ImGui::PushFont(f.font(ui::FontFamily::Bold, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The text wrapped at the region's edge and slanted: each glyph's top leans
// right, as an italic face would.
void slanted_text(ui::Frame& f, std::string_view text, float size, ImU32 colour) {
    constexpr float kSlant = 0.2f;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const int first = d.VtxBuffer.Size;
    settings_text(f, text, size, colour, true);
    // The toolkit draws each glyph as four corners: top-left, top-right,
    // bottom-right, bottom-left.
    for (int quad = first; quad + 3 < d.VtxBuffer.Size; quad += 4) {
        const float bottom = d.VtxBuffer[quad + 2].pos.y;
        for (int corner = quad; corner < quad + 4; ++corner) d.VtxBuffer[corner].pos.x += (bottom - d.VtxBuffer[corner].pos.y) * kSlant;
    }
}

// A rounded box behind what `body` draws, with its own draw channels so
// that it can sit inside a card that uses the list's.
template <class Body> void boxed(float width, ImVec2 pad, ImU32 fill, ImU32 border, Body&& body) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    layers.Split(&d, 2);
    layers.SetCurrentChannel(&d, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + pad.x, at.y + pad.y));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(-1);  // a row's lines are cut to fit, never wrapped
    body(width - 2 * pad.x);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 max(at.x + width, ImGui::GetItemRectMax().y + pad.y);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, max.y - at.y));
    layers.SetCurrentChannel(&d, 0);
    d.AddRectFilled(at, max, fill, 10);
    d.AddRect(at, max, border, 10, 0, 1);
    layers.Merge(&d);
}

// A card of the page: `width` wide, its content `width` − 32, then 12 of space.
template <class Body> void security_card(float width, Body&& body) {
    card_behind(width - 32, ImVec2(16, 16), 10, kField(), kFieldBorder(), [&] {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 32);
        body();
        ImGui::PopTextWrapPos();
    });
    ImGui::Dummy(ImVec2(0, 12));
}

// A small framed button; false while disabled.
bool card_button(ui::Frame& f, std::string_view label, const char* id, bool enabled) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, kField());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kHover());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kHover());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button((std::string(label) + id).c_str());
    if (enabled && ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    return clicked && enabled;
}

float button_width(ui::Frame& f, std::string_view label) {
    return f.text_extent(ui::FontFamily::Proportional, kNote, label).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A card's header: the title, and a button at the right end of its row.
bool card_header(ui::Frame& f, std::string_view title, float content, std::string_view button, const char* id,
                 bool enabled) {
    const float left = ImGui::GetCursorPosX();
    bold_text(f, title, 15, kPrimary());
    const float width = button_width(f, button);
    // On a narrow card the button goes below the title rather than over it.
    if (f.text_extent(ui::FontFamily::Bold, 15, title).x + 8 + width <= content) ImGui::SameLine();
    ImGui::SetCursorPosX(left + std::max(0.0f, content - width));
    return card_button(f, button, id, enabled);
}

// One line of `size` text cut to `width`.
void fitted_text(ui::Frame& f, std::string_view text, float size, ImU32 colour, float width) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    const std::string shown = fit_to_width(text, std::max(0.0f, width));
    ImGui::PopFont();
    settings_text(f, shown, size, colour);
}

// The age at the right end of the row that starts at `left`.
void age_at_right(ui::Frame& f, std::string_view age, float left, float top, float content, float size, ImU32 colour) {
    const float width = f.text_extent(ui::FontFamily::Proportional, size, age).x;
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(left + content - width, top));
    settings_text(f, age, size, colour);
    ImGui::SetCursorScreenPos(back);
}

constexpr std::string_view kThisDevice = "This device";

float this_device_badge_width(ui::Frame& f) {
    return f.text_extent(ui::FontFamily::Proportional, kSmall, kThisDevice).x + 12;
}

void this_device_badge(ui::Frame& f, float line_height) {
    constexpr std::string_view kText = kThisDevice;
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kSmall, kText);
    const ImVec2 size(ext.x + 12, ext.y + 4);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 top(at.x, at.y + std::max(0.0f, (line_height - size.y) / 2));
    ImGui::Dummy(ImVec2(size.x, line_height));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(top, ImVec2(top.x + size.x, top.y + size.y), with_alpha(kAccent(), 56), 4);
    d.AddText(f.font(ui::FontFamily::Proportional, kSmall), kSmall, ImVec2(top.x + 6, top.y + 2), kAccent(), kText.data(),
              kText.data() + kText.size());
}

void session_row(ui::Frame& f, const SessionRow& session, float width, std::uint64_t now) {
    ImGui::PushID(session.id.c_str());
    boxed(width, ImVec2(12, 10), kWindow(), kFieldBorder(), [&](float content) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const std::string age = age_label(now, session.last_active);
        const float age_width = f.text_extent(ui::FontFamily::Proportional, kNote, age).x;
        const float title_height = f.text_extent(ui::FontFamily::Bold, kLabel, "Ag").y;
        ImGui::Dummy(ImVec2(9, title_height));
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(start.x + 4.5f, start.y + title_height / 2), 4,
                                                    session.current ? kAccent() : kWeak());
        ImGui::SameLine(0, 8);
        const float text_width = content - 17 - age_width - 8;
        ImGui::BeginGroup();
        ImGui::PushFont(f.font(ui::FontFamily::Bold, kLabel));
        const float badge = session.current ? this_device_badge_width(f) + 6 : 0;
        const std::string title = fit_to_width(agent::device_label(session.browser, session.os), text_width - badge);
        ImGui::PopFont();
        bold_text(f, title, kLabel, kPrimary());
        if (session.current) {
            ImGui::SameLine(0, 6);
            this_device_badge(f, title_height);
        }
        ImGui::Dummy(ImVec2(0, 2));
        fitted_text(f, session_details(session), kSmall, kWeak(), text_width);
        ImGui::EndGroup();
        age_at_right(f, age, start.x, start.y, content, kNote, session.current ? kAccent() : kWeak());
    });
    ImGui::PopID();
}

void draw_sessions_card(ui::Frame& f, SettingsWindow& window, float content, std::uint64_t now) {
    const bool revoking = window.revoke_rx.has_value();
    if (card_header(f, "Active Sessions", content, revoking ? "Signing out…" : "Sign out of all other devices",
                    "##revoke_others", can_revoke_others(window)))
        start_revoke_others(window);
    ImGui::Dummy(ImVec2(0, 2));
    settings_text(f, "Devices signed in to your account. Sign out any you don't recognise.", kNote, kWeak(), true);
    ImGui::Dummy(ImVec2(0, 12));
    if (window.sessions_error) {
        settings_text(f, "Couldn't load sessions: " + *window.sessions_error, kNote, kError(), true);
        ImGui::Dummy(ImVec2(0, 6));
        if (card_button(f, "Retry", "##sessions_retry", true)) {
            window.sessions_loaded = false;
            window.sessions_error.reset();
        }
    } else if (!window.sessions_loaded) {
        settings_text(f, "Loading…", kLabel, kWeak());
    } else if (window.sessions.empty()) {
        settings_text(f, "No active sessions.", kLabel, kWeak());
    } else {
        for (std::size_t i = 0; i < window.sessions.size(); ++i) {
            if (i > 0) ImGui::Dummy(ImVec2(0, 8));
            session_row(f, window.sessions[i], content, now);
        }
    }
}

void login_event_row(ui::Frame& f, const LoginEvent& event, float width, std::uint64_t now) {
    const bool failed = event.outcome == "failed";
    boxed(width, ImVec2(12, 8), failed ? kFailedFill() : kWindow(), failed ? kFailedBorder() : kFieldBorder(),
          [&](float content) {
              const ImVec2 start = ImGui::GetCursorScreenPos();
              const std::string age = age_label(now, event.ts);
              const float age_width = f.text_extent(ui::FontFamily::Proportional, kSmall, age).x;
              const ImU32 mark_ink = failed ? kError() : kAccent();
              bold_text(f, failed ? "✗" : "✓", kLabel, mark_ink);
              ImGui::SameLine(0, 6);
              const float text_width = content - (ImGui::GetCursorScreenPos().x - start.x) - age_width - 8;
              ImGui::BeginGroup();
              const LoginEventTitle title = login_event_title(event);
              ImGui::PushFont(f.font(ui::FontFamily::Bold, kLabel));
              bold_text(f, fit_to_width(title.title, text_width), kLabel, failed ? kError() : kPrimary());
              ImGui::PopFont();
              const float room = text_width - ImGui::GetItemRectSize().x - 4;
              if (title.suffix && f.text_extent(ui::FontFamily::Proportional, kSmall, *title.suffix).x <= room) {
                  ImGui::SameLine(0, 4);
                  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kLabel - kSmall) / 2);
                  settings_text(f, *title.suffix, kSmall, kWeak());
              }
              ImGui::Dummy(ImVec2(0, 1));
              fitted_text(f, login_event_details(event), kSmall, kWeak(), text_width);
              ImGui::EndGroup();
              age_at_right(f, age, start.x, start.y, content, kSmall, kWeak());
          });
}

void draw_login_history_card(ui::Frame& f, SettingsWindow& window, float content, std::uint64_t now) {
    const bool refreshing = window.history_rx.has_value();
    if (card_header(f, "Login History", content, refreshing ? "Refreshing…" : "⟳ Refresh", "##history_refresh",
                    !refreshing)) {
        window.history_loaded = false;
        window.history_error.reset();
    }
    ImGui::Dummy(ImVec2(0, 2));
    settings_text(f, "Recent sign-ins to your account, including failed attempts. Check anything you don't recognise.",
                  kNote, kWeak(), true);
    ImGui::Dummy(ImVec2(0, 12));
    if (window.history_error) {
        settings_text(f, "Couldn't load login history: " + *window.history_error, kNote, kError(), true);
    } else if (!window.history_loaded) {
        settings_text(f, "Loading…", kLabel, kWeak());
    } else if (window.login_events.empty()) {
        settings_text(f, "No sign-in activity yet.", kLabel, kWeak());
    } else {
        for (std::size_t i = 0; i < window.login_events.size(); ++i) {
            if (i > 0) ImGui::Dummy(ImVec2(0, 6));
            ImGui::PushID("lh");
            ImGui::PushID(static_cast<int>(i));
            login_event_row(f, window.login_events[i], content, now);
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::Dummy(ImVec2(0, 10));
    slanted_text(f,
                 "Qov doesn't show a location. Working one out means sending your address to a geolocation service on "
                 "every sign-in, so we don't — the coarse IP on each row is the nearest origin we keep. Addresses are "
                 "stored with the last part removed, and sign-in records are deleted after 90 days.",
                 kSmall, kWeak());
}

void password_field(ui::Frame& f, const char* id, SecretText& secret, float width, const char* hint, bool shown) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabel));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (32 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(width);
    secret_field(id, secret, shown ? 0 : ImGuiInputTextFlags_Password, *hint ? hint : nullptr);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
}

void change_password_button(ui::Frame& f, SettingsWindow& window) {
    const bool busy = window.pw_rx.has_value();
    const bool can_submit = password_can_submit(window);
    ImGui::PushFont(f.font(ui::FontFamily::Bold, kLabel));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleColor(ImGuiCol_Button, kAccent());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAccent());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kAccent());
    ImGui::PushStyleColor(ImGuiCol_Text, can_submit ? kWindow() : kPrimary());
    ImGui::BeginDisabled(!can_submit);
    const std::string label = busy ? "Changing…" : "Change Password";
    const ImVec2 ext = ImGui::CalcTextSize(label.c_str());
    const bool clicked = ImGui::Button((label + "##change_password").c_str(), ImVec2(std::max(150.0f, ext.x + 24), 32));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (clicked && can_submit) start_password_change(window);
    if (window.pw_status) {
        ImGui::SameLine(0, 10);
        const bool changed = window.pw_status->rfind("Password changed", 0) == 0;
        settings_text(f, std::string(changed ? "✓ " : "✗ ") + *window.pw_status, kNote, changed ? kAccent() : kError());
    }
}

void draw_password_card(ui::Frame& f, SettingsWindow& window, float content) {
    bold_text(f, "Password", 15, kPrimary());
    ImGui::Dummy(ImVec2(0, 2));
    settings_text(f, "Choose a strong password you don't use anywhere else.", kNote, kWeak());
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Current Password");
    password_field(f, "##pw_current", window.pw_current, content, "", window.pw_show);
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "New Password");
    password_field(f, "##pw_new", window.pw_new, content, "At least 8 characters", window.pw_show);
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Confirm New Password");
    password_field(f, "##pw_confirm", window.pw_confirm, content, "", window.pw_show);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    ImGui::PushStyleColor(ImGuiCol_Text, kWeak());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_CheckMark, kAccent());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::Checkbox("Show passwords", &window.pw_show);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    if (std::optional<std::string> check = password_check_message(window.pw_new.text, window.pw_confirm.text)) {
        ImGui::Dummy(ImVec2(0, 6));
        settings_text(f, *check, kSmall, kWarning());
    }
    ImGui::Dummy(ImVec2(0, 12));
    change_password_button(f, window);
}

std::uint64_t unix_now() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return seconds.count() > 0 ? static_cast<std::uint64_t>(seconds.count()) : 0;
}

} // namespace

void draw_security_page(ui::Frame& f, SettingsWindow& window) {
    if (!agent::load_auth_email()) {
        ImGui::Dummy(ImVec2(0, 6));
        settings_text(f, "Sign in (Settings → Account) to manage your password and sessions.", kLabel, kWeak());
        return;
    }
    const bool was_changing = window.pw_rx.has_value();
    (void)take_password_change(window);
    // The toolkit keeps its own copy of the last field typed in.
    if (was_changing && !window.pw_rx && window.pw_new.text.empty()) ui::wipe_text_field_state();
    if (step_security_lists(window)) f.request_repaint_after(kPollEvery);
    const float width = std::min(ImGui::GetContentRegionAvail().x, kCardWidth);
    const float content = width - 32;
    const std::uint64_t now = unix_now();
    security_card(width, [&] { draw_password_card(f, window, content); });
    security_card(width, [&] { draw_sessions_card(f, window, content, now); });
    security_card(width, [&] { draw_login_history_card(f, window, content, now); });
}

} // namespace qov::app

// app/src/settings/security.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/src/result.hpp"

namespace qov::settings {

struct SettingsWindow;

// The Security page's devices, sign-in history and password change: the
// relay's records, the texts their rows show, and the calls behind them. Each
// call runs as a background job and sends one answer; the page takes answers
// on the UI thread without waiting.

// One session signed in to the account; times in Unix seconds, 0 unknown.
struct SessionRow {
    std::string id, browser, os, device, ip;
    std::uint64_t created = 0, last_active = 0;
    bool current = false;
    bool operator==(const SessionRow&) const = default;
};

// One sign-in attempt; `outcome` "failed" (exactly) marks a failed one.
struct LoginEvent {
    std::string outcome, reason, browser, os, device, ip;
    std::uint64_t ts = 0;
    bool operator==(const LoginEvent&) const = default;
};

// A password change's one answer: the other sessions the relay signed out,
// or the line to show.
struct PasswordChange {
    std::optional<std::uint64_t> revoked;
    std::string error;
};

// A load's answer: the rows, or the failure text shown after "Couldn't load …".
using SessionsLoad = Result<std::vector<SessionRow>, std::string>;
using HistoryLoad = Result<std::vector<LoginEvent>, std::string>;

// Every element becomes one record in order; a key of the wrong kind, or an
// element that is no object, gives the defaults (empty, false, 0).
std::vector<SessionRow> parse_session_rows(const nlohmann::json& elements);
std::vector<LoginEvent> parse_login_events(const nlohmann::json& elements);

// "active now", "5 min ago", "1 hour ago", "3 days ago"; "—" for t = 0; a
// time after now counts as now.
std::string age_label(std::uint64_t now, std::uint64_t t);
// "2023-11-14 22:13 UTC".
std::string format_utc_minute(std::uint64_t t);

// The rows' texts.
std::string session_details(const SessionRow& session);
struct LoginEventTitle {
    std::string title;
    std::optional<std::string> suffix;
};
LoginEventTitle login_event_title(const LoginEvent& event);
std::string login_event_details(const LoginEvent& event);

// The worker bodies: one blocking relay call each (20 s at most). The
// sign-out gives none on success, else its failure text.
SessionsLoad load_sessions();
HistoryLoad load_login_history();
std::optional<std::string> revoke_other_sessions();

// One frame's bookkeeping, while the signed-in page is drawn: takes each
// answer that came (a worker that ended without one is a failure), then
// starts the loads that are wanted. True while any call runs.
bool step_security_lists(SettingsWindow& window);
// Signs out every other session; the button's click.
void start_revoke_others(SettingsWindow& window);
// Whether the list holds another device to sign out and none is running.
bool can_revoke_others(const SettingsWindow& window);
// Empties the lists and drops the calls under way, for another account.
void reset_security_lists(SettingsWindow& window);

// The password card's rules: the one warning under the fields, and whether
// the button may send.
std::optional<std::string> password_check_message(std::string_view new_password, std::string_view confirm);
bool password_can_submit(const SettingsWindow& window);
// Overwrites the three texts with zeros and empties them.
void wipe_passwords(SettingsWindow& window);
void start_password_change(SettingsWindow& window);
// Takes the answer: the status line, and on success the fields wiped and
// the devices loaded again. True while one runs.
bool take_password_change(SettingsWindow& window);
// The worker body, and how it reads the relay's answer.
PasswordChange change_password(const std::string& current, const std::string& replacement);
PasswordChange read_password_change(std::uint16_t status, std::string_view body);

} // namespace qov::settings

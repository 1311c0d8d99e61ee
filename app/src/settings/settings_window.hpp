// app/src/settings/settings_window.hpp
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/settings/auth_form.hpp"
#include "app/src/settings/provider_keys.hpp"
#include "app/src/settings/secret_text.hpp"
#include "app/src/settings/security.hpp"
#include "app/src/avatar/avatar.hpp"
#include "app/src/records/settings.hpp"
#include "platform/src/channel.hpp"

namespace qov::settings {

// The settings window's record and the rules its pages follow, without the
// toolkit. The record lives in the application state while the window is
// open; the UI thread alone touches it.

enum class SettingsPage : std::uint8_t {
    Account, Profile, Security, Appearance, AI, Profiles, Features, KeyboardShortcuts, Privacy, SSH, About,
};
inline constexpr std::array<SettingsPage, 11> kSettingsPages{
    SettingsPage::Account,  SettingsPage::Profile,  SettingsPage::Security,          SettingsPage::Appearance,
    SettingsPage::AI,       SettingsPage::Profiles, SettingsPage::Features,          SettingsPage::KeyboardShortcuts,
    SettingsPage::Privacy,  SettingsPage::SSH,      SettingsPage::About,
};
std::string_view settings_page_title(SettingsPage page);

// The pages whose lower-cased title holds the lower-cased search (full
// Unicode case mapping, not trimmed); every page for an empty search.
std::vector<SettingsPage> matching_settings_pages(std::string_view search);

// The page column for a body `body_width` wide: less the two 28-point
// margins and up to 200 points left empty on the right.
float settings_column_width(float body_width);

// What a number field's text stores: none when it does not read.
// Blocks: an optional "+" and decimal digits, clamped to 100..5000.
std::optional<std::uint64_t> parse_max_blocks(std::string_view text);
// Seconds: a float (not NaN), clamped to 2..30.
std::optional<float> parse_toast_secs(std::string_view text);

// "auto", the display name of the model with exactly this id, else the
// value itself.
std::string model_closed_text(std::string_view setting);

// The privacy page's address and the link text made from it.
inline constexpr std::string_view kPrivacyUrl = "https://www.qov.dev/privacy";
std::string privacy_link_text(std::string_view url);

// What a page shows when a worker ended without its answer.
inline constexpr std::string_view kRequestStopped = "The request stopped unexpectedly.";

struct AccountRefresh {
    std::optional<std::string> email;  // signed in when the fetch started
    agent::relay::RelayResult<agent::relay::AccountInfo> result;
};

// A field whose text the user may be typing: while it has the keyboard it
// keeps the typed text; otherwise it shows the stored value.
struct NumberField {
    std::string text;
    bool editing = false;
};

struct SettingsWindow {
    SettingsPage page = SettingsPage::Account;
    std::string search;
    bool focus_search = true;  // the window opens typing into its search
    records::QovSettings settings;
    std::optional<std::string> account_email;
    std::optional<agent::relay::AccountInfo> account;
    bool account_loaded = false;
    bool account_retried = false;
    std::optional<platform::Receiver<AccountRefresh>> account_rx;
    AuthForm sign_in_form;
    std::optional<platform::Receiver<std::optional<std::string>>> resend_rx;  // none: sent
    std::optional<std::string> resend_status;
    NumberField max_blocks_field;
    NumberField toast_secs_field;
    // The Profile page's form and its save.
    bool profile_loaded = false;
    std::string profile_first_name, profile_last_name, profile_display_name, profile_timezone;
    std::optional<std::string> profile_status;
    std::optional<platform::Receiver<std::optional<std::string>>> profile_save_rx;  // none: saved
    // The photo row: a choice or removal under way, and its last outcome.
    std::optional<platform::Receiver<avatar::AvatarOutcome>> avatar_rx;
    std::optional<avatar::AvatarOutcome> avatar_status;
    // The Security page's password card; the texts are wiped when dropped.
    SecretText pw_current, pw_new, pw_confirm;
    bool pw_show = false;
    std::optional<std::string> pw_status;
    std::optional<platform::Receiver<PasswordChange>> pw_rx;
    // The Security page's devices and sign-in history.
    std::vector<SessionRow> sessions;
    bool sessions_loaded = false;
    std::optional<std::string> sessions_error;
    std::optional<platform::Receiver<SessionsLoad>> sessions_rx;
    std::optional<platform::Receiver<std::optional<std::string>>> revoke_rx;  // none: signed out
    std::vector<LoginEvent> login_events;
    bool history_loaded = false;
    std::optional<std::string> history_error;
    std::optional<platform::Receiver<HistoryLoad>> history_rx;
    // The AI page's provider keys: what the store holds is seen only as
    // masks from a worker; typed texts are wiped when dropped.
    std::optional<std::string> key_status;
    std::map<std::string, SecretText, std::less<>> typed_keys;
    std::set<std::string, std::less<>> revealed_keys;
    ProviderKeysView keys;
};

// What the window asks the shell to do after a frame.
struct SettingsRequest {
    enum class Kind : std::uint8_t { None, Close, OpenSettingsFile, ShowShortcuts, OpenUrl, SignOut, SignedIn };
    Kind kind = Kind::None;
    std::string text;  // the file's path, the address or the e-mail
    bool operator==(const SettingsRequest&) const = default;
};

// A fresh record on `page`: empty search, the settings read from disk, the
// signed-in e-mail of now.
SettingsWindow new_settings_window(SettingsPage page);

// The account fields start again for the signed-in e-mail of now; a fetch
// under way is dropped unheard.
void reset_settings_account_state(SettingsWindow& window);

// One frame's account bookkeeping, before drawing: an account change resets
// the fields; an answer is taken (one for another e-mail is dropped and the
// fetch repeated once); a page that shows the account starts a fetch when
// none was answered. Never waits.
void step_settings_account(SettingsWindow& window);

// Starts the resend of the verification e-mail; an earlier one's answer is
// no longer heard. Its outcome line is taken by `take_resend_outcome`.
void start_resend_verification(SettingsWindow& window);
// True while a resend runs (the page keeps redrawing).
bool take_resend_outcome(SettingsWindow& window);

// The worker body: one outcome, none for success, else the line to show.
std::optional<std::string> resend_verification();

// The Profile page's rules. The form's four texts as typed.
struct ProfileForm {
    std::string first_name, last_name, display_name, timezone;
};
ProfileForm profile_form(const SettingsWindow& window);
// Fills the form from the account record once it is there.
void fill_profile_form(SettingsWindow& window);
// A trimmed text differs from the record's; never without a record.
bool profile_dirty(const SettingsWindow& window);
// The compact PATCH body of the four trimmed texts, keys in byte order.
std::string profile_save_body(const ProfileForm& form);
// The display name, else first and last name, else "Add your name below".
std::string profile_header_name(const ProfileForm& form);
// Empty, "UTC", or a "/" without a blank.
bool timezone_accepted(std::string_view timezone);
// Starts the save; the answer is taken by `take_profile_save`, which after
// a success asks the window to fetch the record again and refill from it.
void start_profile_save(SettingsWindow& window);
bool take_profile_save(SettingsWindow& window);  // true while it runs
// The worker body: none for success, else the failure text.
std::optional<std::string> save_profile(const ProfileForm& form);

} // namespace qov::settings

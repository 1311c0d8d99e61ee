// app/src/settings/settings_window.cpp
#include "app/src/settings/settings_window.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/settings_store.hpp"
#include "platform/src/text.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::settings {

namespace {

// Runs the settings window's account, profile and verification e-mail work, and holds small text
// rules for its pages. Each relay call is a background job whose receiver sits in the
// SettingsWindow record: a start function stores the receiver, and a take function polls it with
// try_recv, clears it and turns the answer into fields to show. step_settings_account, run once a
// frame, resets on an account change, takes a fetched record and starts a fetch when one is
// needed. fill_profile_form copies that record into the form, and a successful save clears the
// record so that the cycle starts again.
constexpr std::string_view kStopped = kRequestStopped;
constexpr std::chrono::seconds kResendTimeout{15};

// A relay call's failure in words: the transport's, the relay's own
// "message", else `otherwise`; none on success.
std::optional<std::string> relay_failure(const agent::relay::RelayResult<agent::relay::RelayReply>& reply, const std::string& otherwise) {
    if (!reply) return reply.error().body;
    // A delivered reply can still be a refusal, so the status decides: 200 to 299 is success, and
    // a redirect such as 302 counts as a failure.
    if (reply->status >= 200 && reply->status < 300) return std::nullopt;
    const nlohmann::json body = platform::parse_json_bounded(reply->body);
    // A body that is no object, or whose "message" is missing or not a string, falls through to
    // `otherwise`.
    if (body.is_object() && body.contains("message") && body["message"].is_string())
        return body["message"].get<std::string>();
    return otherwise;
}

bool shows_account(SettingsPage page) {
    return page == SettingsPage::Account || page == SettingsPage::Profile || page == SettingsPage::Security;
}

void start_account_fetch(SettingsWindow& window) {
    // The e-mail is read here, before the job starts, and travels with the answer so that
    // take_account_answer can tell whose record it is.
    window.account_rx = core::spawn_job(
        [email = agent::relay::load_auth_email()] { return AccountRefresh{email, agent::relay::fetch_account()}; }, "settings-account");
}

void take_account_answer(SettingsWindow& window) {
    // The receiver is dereferenced unchecked, so the caller must first see that account_rx is set.
    platform::RecvResult<AccountRefresh> got = window.account_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return;
    window.account_rx.reset();
    if (got.status == platform::RecvStatus::Disconnected) {
        window.account.reset();
        // Counts as answered although there is no record; otherwise step_settings_account would
        // start another fetch in the same frame, and again after each stop.
        window.account_loaded = true;
        return;
    }
    if (got.value->email == agent::relay::load_auth_email()) {
        // A failed fetch also drops an older record, and is not repeated by itself because
        // account_loaded becomes true below.
        if (got.value->result) window.account = *got.value->result;
        else window.account.reset();
        window.account_loaded = true;
        window.account_retried = false;
        return;
    }
    // An answer for the account that was signed in before: never kept.
    window.account.reset();
    window.account_loaded = true;
    // The first mismatch clears account_loaded, which lets the step fetch once more. A second one
    // in a row leaves it true with no record, so a changing e-mail cannot cause an endless loop.
    if (!window.account_retried) {
        window.account_retried = true;
        window.account_loaded = false;
    }
}

} // namespace

std::string_view settings_page_title(SettingsPage page) {
    switch (page) {
    case SettingsPage::Account: return "Account";
    case SettingsPage::Profile: return "Profile";
    case SettingsPage::Security: return "Security";
    case SettingsPage::Appearance: return "Appearance";
    case SettingsPage::AI: return "AI";
    case SettingsPage::Profiles: return "Profiles";
    case SettingsPage::Features: return "Features";
    case SettingsPage::KeyboardShortcuts: return "Keyboard shortcuts";
    case SettingsPage::Privacy: return "Privacy";
    case SettingsPage::SSH: return "SSH";
    case SettingsPage::About: return "About";
    }
    return "";
}

std::vector<SettingsPage> matching_settings_pages(std::string_view search) {
    const std::string filter = platform::lower_unicode(search);
    std::vector<SettingsPage> pages;
    // Matches anywhere in the title and keeps the order of kSettingsPages: "PRO" gives Profile,
    // then Profiles.
    for (SettingsPage page : kSettingsPages)
        if (filter.empty() || platform::lower_unicode(settings_page_title(page)).find(filter) != std::string::npos)
            pages.push_back(page);
    return pages;
}

float settings_column_width(float body_width) {
    // A body 600 wide gives 600 - 56 - 90 = 454. From about 1333 on the right-hand space stays at
    // 200, so 2000 gives 1744.
    return body_width - 56 - std::min(0.15f * body_width, 200.0f);
}

std::optional<std::uint64_t> parse_max_blocks(std::string_view text) {
    std::string_view digits = platform::trim_unicode(text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Asks for a digit right after the optional "+", which turns away "", "+", "-5" and "+-5".
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing characters as in "250x", or a number too large for 64 bits, give none instead of a
    // clamped value.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // "50" is stored as 100 and "9000" as 5000.
    return std::clamp<std::uint64_t>(value, 100, 5000);
}

std::optional<float> parse_toast_secs(std::string_view text) {
    std::string_view number = platform::trim_unicode(text);
    // A "+" may lead, as in any float text; from_chars takes none.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // With the "+" gone, from_chars would read the rest of "+-3" as -3, so a second sign is
        // refused here.
        if (!number.empty() && number.front() == '-') return std::nullopt;
    }
    if (number.empty()) return std::nullopt;
    float value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Must come before the range check: from_chars moves `end` past an out-of-range number too, so
    // this turns away trailing text in both cases.
    if (end != number.data() + number.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        const bool tiny = number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos;
        value = tiny ? 0.0f : (number.front() == '-' ? -HUGE_VALF : HUGE_VALF);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    // from_chars accepts "nan", and clamp would hand it back because its comparisons with NaN are
    // false.
    if (std::isnan(value)) return std::nullopt;
    return std::clamp(value, 2.0f, 30.0f);
}

std::string model_closed_text(std::string_view setting) {
    if (setting == "auto") return "auto";
    for (const agent::turn::ModelSpec& model : agent::turn::kModelTable)
        if (model.id == setting) return std::string(model.display_name);
    return std::string(setting);
}

std::string privacy_link_text(std::string_view url) {
    std::string_view host = url.substr(url.find("://") == std::string_view::npos ? 0 : url.find("://") + 3);
    host = host.substr(0, host.find('/'));
    // The registered domain: the last two labels.
    const std::size_t last = host.rfind('.');
    // "a.b.c" becomes "b.c", while "b.c" has no earlier dot and stays whole. Testing `last > 0`
    // keeps `last - 1` from wrapping round when the host starts with a dot.
    if (last != std::string_view::npos && last > 0) {
        const std::size_t before = host.rfind('.', last - 1);
        if (before != std::string_view::npos) host.remove_prefix(before + 1);
    }
    return std::string(host) + "/privacy";
}

SettingsWindow new_settings_window(SettingsPage page) {
    SettingsWindow window;
    window.page = page;
    window.settings = core::load_settings();
    // Stored now so that the first step_settings_account finds no change of account and goes
    // straight to the fetch.
    window.account_email = agent::relay::load_auth_email();
    return window;
}

void reset_settings_account_state(SettingsWindow& window) {
    // Takes over the new e-mail first; the comparison in step_settings_account then matches again,
    // and the reset runs once per change, not on every frame.
    window.account_email = agent::relay::load_auth_email();
    window.account.reset();
    window.account_loaded = false;
    window.account_retried = false;
    // Dropping a receiver is what discards its answer: a job still running for the former account
    // has nowhere left to deliver to.
    window.account_rx.reset();
    window.resend_rx.reset();
    window.resend_status.reset();
    reset_auth_form(window.sign_in_form);
    window.profile_loaded = false;
    window.profile_first_name.clear(), window.profile_last_name.clear();
    window.profile_display_name.clear(), window.profile_timezone.clear();
    window.profile_status.reset();
    window.profile_save_rx.reset();
    window.avatar_rx.reset();
    window.avatar_status.reset();
    wipe_passwords(window);
    window.pw_show = false;
    window.pw_status.reset();
    window.pw_rx.reset();
    reset_security_lists(window);
    reset_provider_key_status(window);
}

void step_settings_account(SettingsWindow& window) {
    // The order matters. The reset comes first, so an answer pending for the former account is
    // dropped with its receiver. Taking comes before starting, so a fetch to be repeated begins in
    // this same frame.
    if (agent::relay::load_auth_email() != window.account_email) reset_settings_account_state(window);
    if (window.account_rx) take_account_answer(window);
    if (shows_account(window.page) && !window.account_loaded && !window.account_rx) start_account_fetch(window);
}

void start_resend_verification(SettingsWindow& window) {
    window.resend_rx = core::spawn_job(resend_verification, "settings-resend");
}

bool take_resend_outcome(SettingsWindow& window) {
    if (!window.resend_rx) return false;
    platform::RecvResult<std::optional<std::string>> got = window.resend_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return true;
    // An inner none means the relay accepted the request; a text is the failure line, shown as it
    // came.
    window.resend_status = got.status == platform::RecvStatus::Value
                               ? got.value->value_or("Sent — check your inbox.")
                               : std::string(kStopped);
    window.resend_rx.reset();
    // Still true on the frame that takes the answer, which gives the page one more redraw with the
    // new line; the next call returns false.
    return true;
}

std::optional<std::string> resend_verification() {
    // Runs on the worker and blocks, for the send up to kResendTimeout, so the UI thread should go
    // through start_resend_verification.
    if (!agent::relay::ensure_relay()) return "Couldn't reach the Qov relay.";
    agent::relay::RelayRequest request;
    request.method = agent::relay::RelayRequest::Method::Post;
    request.path = "/v1/auth/resend-verification";
    request.timeout = kResendTimeout;
    agent::relay::add_relay_auth(request.headers);
    return relay_failure(agent::relay::relay_send(std::move(request)), "Couldn't resend the verification email.");
}

ProfileForm profile_form(const SettingsWindow& window) {
    // Copies the texts, so a save job works on its own form and does not touch the window from
    // another thread.
    return ProfileForm{window.profile_first_name, window.profile_last_name, window.profile_display_name,
                       window.profile_timezone};
}

void fill_profile_form(SettingsWindow& window) {
    // Fills once per loaded record: without the profile_loaded test, each further call would
    // overwrite what the user is typing.
    if (window.profile_loaded || !window.account || !window.account_loaded) return;
    window.profile_first_name = window.account->first_name;
    window.profile_last_name = window.account->last_name;
    window.profile_display_name = window.account->display_name;
    window.profile_timezone = window.account->timezone;
    window.profile_loaded = true;
}

bool profile_dirty(const SettingsWindow& window) {
    if (!window.account) return false;
    const agent::relay::AccountInfo& a = *window.account;
    // Only the typed side is trimmed, so adding blanks around an unchanged name does not count as
    // an edit.
    return platform::trim_unicode(window.profile_first_name) != a.first_name ||
           platform::trim_unicode(window.profile_last_name) != a.last_name ||
           platform::trim_unicode(window.profile_display_name) != a.display_name ||
           platform::trim_unicode(window.profile_timezone) != a.timezone;
}

std::string profile_save_body(const ProfileForm& form) {
    const auto trimmed = [](const std::string& text) { return std::string(platform::trim_unicode(text)); };
    // nlohmann's object keeps its keys sorted, which is the byte order asked.
    nlohmann::json body = {{"display_name", trimmed(form.display_name)},
                           {"first_name", trimmed(form.first_name)},
                           {"last_name", trimmed(form.last_name)},
                           {"timezone", trimmed(form.timezone)}};
    // -1 gives compact output. The `replace` handler swaps invalid UTF-8 for the replacement
    // character, where the default handler would throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string profile_header_name(const ProfileForm& form) {
    const std::string_view display = platform::trim_unicode(form.display_name);
    if (!display.empty()) return std::string(display);
    // The joined text is trimmed again because either part may be empty: no first name and "Lee"
    // give " Lee", then "Lee"; two empty parts leave nothing.
    const std::string full = std::string(platform::trim_unicode(form.first_name)) + " " +
                             std::string(platform::trim_unicode(form.last_name));
    const std::string_view name = platform::trim_unicode(full);
    return name.empty() ? "Add your name below" : std::string(name);
}

bool timezone_accepted(std::string_view timezone) {
    const std::string_view zone = platform::trim_unicode(timezone);
    // A check of form only, with no zone list behind it: "Europe/Paris" passes, "Paris" and "utc"
    // do not.
    return zone.empty() || zone == "UTC" ||
           (zone.find('/') != std::string_view::npos && zone.find(' ') == std::string_view::npos);
}

void start_profile_save(SettingsWindow& window) {
    window.profile_status.reset();
    // The form is captured at this moment; text typed while the save runs is not part of it.
    window.profile_save_rx = core::spawn_job([form = profile_form(window)] { return save_profile(form); }, "settings-profile");
}

bool take_profile_save(SettingsWindow& window) {
    if (!window.profile_save_rx) return false;
    platform::RecvResult<std::optional<std::string>> got = window.profile_save_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return true;
    window.profile_save_rx.reset();
    if (got.status == platform::RecvStatus::Disconnected) {
        // A stopped or failed save leaves the form and the record alone, so the typed texts stay
        // there for another try.
        window.profile_status = std::string(kStopped);
    } else if (*got.value) {
        window.profile_status = std::move(**got.value);
    } else {
        window.profile_status = "Saved";
        // Refilled from the record fetched after the save, never the old one.
        window.account.reset();
        // With both flags cleared, the next step_settings_account on an account page fetches again
        // and fill_profile_form may then fill the form anew.
        window.account_loaded = false;
        window.profile_loaded = false;
    }
    return false;
}

std::optional<std::string> save_profile(const ProfileForm& form) {
    if (!agent::relay::ensure_relay()) return "relay unreachable";
    agent::relay::RelayRequest request;
    request.method = agent::relay::RelayRequest::Method::Patch;
    request.path = "/v1/me";
    request.body = profile_save_body(form);
    request.timeout = std::chrono::seconds(20);
    agent::relay::add_relay_auth(request.headers);
    const agent::relay::RelayResult<agent::relay::RelayReply> reply = agent::relay::relay_send(std::move(request));
    // The status exists only when a reply came, hence the test. The empty text is not shown, since
    // relay_failure returns the transport's error first. A 500 without a message reads "save
    // failed (500)".
    return relay_failure(reply, reply ? "save failed (" + std::to_string(reply->status) + ")" : std::string());
}

} // namespace qov::settings

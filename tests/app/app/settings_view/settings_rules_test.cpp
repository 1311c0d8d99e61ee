// tests/app/app/settings_view/settings_rules_test.cpp
#include "app/src/settings/settings_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace qov::app {
namespace {

// Titles come back in the order matching_settings_pages gives the pages, so comparing whole lists
// checks order as well as content.
std::vector<std::string> titles(std::string_view search) {
    std::vector<std::string> out;
    for (settings::SettingsPage page : settings::matching_settings_pages(search)) out.emplace_back(settings_page_title(page));
    return out;
}

TEST(SettingsSearch, ListsThePagesWhoseTitlesHoldTheText) {
    using V = std::vector<std::string>;
    // An empty search matches every page, so this count has to follow when a settings page is
    // added or removed.
    EXPECT_EQ(titles("").size(), 11u);
    // The whole list is compared: a new page with "pro" anywhere in its title would break this
    // line.
    EXPECT_EQ(titles("pro"), (V{"Profile", "Profiles"}));
    for (const char* ssh : {"SSH", "ssh", "sSh"}) EXPECT_EQ(titles(ssh), V{"SSH"}) << ssh;
    EXPECT_EQ(titles("ai"), V{"AI"});
    // Only membership is checked here, because other titles may hold an "s" too. "SSH" has no
    // lowercase one, so finding it also needs case to be ignored.
    const V s = titles("s");
    EXPECT_NE(std::find(s.begin(), s.end(), "Keyboard shortcuts"), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), "SSH"), s.end());
    EXPECT_TRUE(titles("  ssh").empty()) << "the filter is not trimmed";
    EXPECT_TRUE(titles("zoom").empty()) << "row labels are not searched";
}

TEST(SettingsRules, ColumnWidthAndNumberFields) {
    // The margin is not constant: 146 is taken off a width of 600 and 256 off one of 2000.
    EXPECT_FLOAT_EQ(settings::settings_column_width(600), 454);
    EXPECT_FLOAT_EQ(settings::settings_column_width(2000), 1744);

    // Blanks around the number and one leading plus are accepted, and the result is clamped to
    // 100–5000. A number too large for 64 bits is refused instead of clamped to 5000.
    const std::pair<const char*, std::optional<std::uint64_t>> kBlocks[] = {
        {"+300", 300}, {"300", 300}, {" 2 ", 100}, {"20000", 5000}, {"1 2", std::nullopt}, {"-5", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"abc", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, want] : kBlocks) EXPECT_EQ(settings::parse_max_blocks(text), want) << text;

    // Clamped to 2–30 seconds. Unlike a block count, a value beyond the type's range still counts:
    // 1e99 gives 30 and 1e-99 gives 2. The infinities clamp as well, but nan has no place in the
    // range and is refused.
    const std::pair<const char*, std::optional<float>> kSeconds[] = {
        {"1", 2.0f}, {"45", 30.0f}, {"2.5", 2.5f}, {"+7", 7.0f}, {"nan", std::nullopt}, {"inf", 30.0f},
        {"-inf", 2.0f}, {"1e99", 30.0f}, {"1e-99", 2.0f}, {"", std::nullopt}, {"x", std::nullopt}, {"+-3", std::nullopt},
    };
    for (const auto& [text, want] : kSeconds) EXPECT_EQ(settings::parse_toast_secs(text), want) << text;
}

TEST(SettingsRules, ModelTextsLinkAndProfileForm) {
    EXPECT_EQ(settings::model_closed_text("auto"), "auto");
    // An id that is not a known model is shown as it stands, so the closed control is not left
    // blank.
    EXPECT_EQ(settings::model_closed_text("no-such-model"), "no-such-model");
    EXPECT_EQ(settings::privacy_link_text("https://www.qov.dev/privacy"), "qov.dev/privacy");

    // Names are trimmed, quotes escaped, and an empty last name is still sent as "", not left out.
    EXPECT_EQ(settings::profile_save_body({" Ada ", "", "x\"y", "UTC"}),
              R"({"display_name":"x\"y","first_name":"Ada","last_name":"","timezone":"UTC"})");
    // A display name of blanks counts as empty. The trimmed first and last names are then joined,
    // with no stray space when one is missing.
    EXPECT_EQ(settings::profile_header_name({"Ada", "", "  ", ""}), "Ada");
    EXPECT_EQ(settings::profile_header_name({" Ada ", " Lovelace", "", ""}), "Ada Lovelace");
    EXPECT_EQ(settings::profile_header_name({"", "", "Countess", ""}), "Countess");
    EXPECT_EQ(settings::profile_header_name({"", " ", "", ""}), "Add your name below");
    // Empty text is accepted, so the zone may be left unset. Case matters: "UTC" passes and "utc"
    // does not.
    for (const char* zone : {"", "UTC", "Europe/Paris", "  Europe/Paris "}) EXPECT_TRUE(settings::timezone_accepted(zone)) << zone;
    for (const char* zone : {"utc", "Toronto", "America/New York"}) EXPECT_FALSE(settings::timezone_accepted(zone)) << zone;

    settings::SettingsWindow window;
    EXPECT_FALSE(settings::profile_dirty(window)) << "never dirty without a record";
    window.account = agent::relay::AccountInfo{.first_name = "Ada", .last_name = "Lovelace"};
    window.profile_first_name = " Ada ";
    window.profile_last_name = "Lovelace";
    EXPECT_FALSE(settings::profile_dirty(window)) << "the trimmed text is what counts";
    // Emptying a field is a change like any other: "" now stands against the record's "Lovelace".
    window.profile_last_name.clear();
    EXPECT_TRUE(settings::profile_dirty(window));
}

TEST(SettingsRules, PasswordChecksAndAnswers) {
    // An empty confirmation is not yet a mismatch, and an empty new password is not called too
    // short.
    const std::tuple<const char*, const char*, std::optional<std::string>> kChecks[] = {
        {"", "", std::nullopt},
        {"abc", "", "Use at least 8 characters."},
        {"abcdefgh", "abcdefgX", "New passwords don't match."},
        {"", "a", "New passwords don't match."},
        {"ééééééééé", "", std::nullopt},  // counted in characters, not bytes
        {"ééé", "", "Use at least 8 characters."},
    };
    for (const auto& [fresh, confirm, message] : kChecks) EXPECT_EQ(settings::password_check_message(fresh, confirm), message) << fresh;

    settings::SettingsWindow window;
    // The two new passwords match and are long enough, so only the current one can hold the form
    // back.
    window.pw_new.text = window.pw_confirm.text = "abcdefgh";
    EXPECT_FALSE(settings::password_can_submit(window)) << "without the current password";
    // Three characters suffice here: the minimum length applies to the new password only.
    window.pw_current.text = "old";
    EXPECT_TRUE(settings::password_can_submit(window));

    // An engaged count marks success, even with status 204, and a count that is missing, negative,
    // fractional or a string becomes 0. Failures have no count, and callers cannot go by the error
    // text alone: with an unknown error code the server's message is passed on even when empty.
    // Without a code, the text names the status.
    const std::tuple<int, const char*, std::optional<std::uint64_t>, std::string> kAnswers[] = {
        {200, "", 0, ""},
        {200, R"({"revoked":-1})", 0, ""},
        {200, R"({"revoked":1.5})", 0, ""},
        {200, R"({"revoked":"2"})", 0, ""},
        {204, R"({"revoked":2})", 2, ""},
        {400, R"({"message":"nope"})", std::nullopt, "Could not change password (400)."},
        {401, R"({"error":"wrong_current","message":"x"})", std::nullopt, "Current password is incorrect."},
        {422, R"({"error":"weak_password"})", std::nullopt, "New password must be 8–200 characters."},
        {409, R"({"error":"other","message":""})", std::nullopt, ""},
        {409, R"({"error":"other"})", std::nullopt, "Could not change password."},
        {500, "<html>", std::nullopt, "Could not change password (500)."},
    };
    for (const auto& [status, body, revoked, error] : kAnswers) {
        const settings::PasswordChange answer = settings::read_password_change(static_cast<std::uint16_t>(status), body);
        EXPECT_EQ(answer.revoked, revoked) << status << " " << body;
        EXPECT_EQ(answer.error, error) << status << " " << body;
    }
}

} // namespace
} // namespace qov::app

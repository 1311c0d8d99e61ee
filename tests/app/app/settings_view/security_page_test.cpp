// tests/app/app/settings_view/security_page_test.cpp
#include "app/src/app/settings_view/security_page.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/session.hpp"
#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/settings/settings_window.hpp"
#include "tests/app/frame/account_window.hpp"

namespace qov::app {
namespace {

using nlohmann::json;

// The pairs sit on both sides of the unit changes. Below 120 seconds is "active now", so "1 min
// ago" does not occur; from there the division drops the remainder: 3599 / 60 gives 59 minutes and
// 7199 / 3600 gives 1 hour, singular.
TEST(SecurityTexts, AgesCountWholeUnits) {
    constexpr std::uint64_t kNow = 1'000'000'000;
    const std::pair<std::uint64_t, const char*> kAges[] = {
        {119, "active now"},      {120, "2 min ago"},     {3599, "59 min ago"},  {3600, "1 hour ago"},
        {7199, "1 hour ago"},     {7200, "2 hours ago"},  {86399, "23 hours ago"}, {86400, "1 day ago"},
        {172799, "1 day ago"},    {172800, "2 days ago"}, {0, "active now"},
    };
    for (const auto& [d, text] : kAges) EXPECT_EQ(settings::age_label(kNow, kNow - d), text) << d;
    // The times are unsigned, so a plain subtraction would wrap to a huge age here.
    EXPECT_EQ(settings::age_label(kNow, kNow + 500), "active now") << "a time later than the clock";
    // Zero stands for a time that is not known and gets a dash, not an age counted from 1970.
    EXPECT_EQ(settings::age_label(kNow, 0), "—");
}

TEST(SecurityTexts, DatesMatchDate) {
    // Covers the last second of a minute, a leap day, times past the 32-bit range and the step
    // from year 9999 to 10000.
    const std::uint64_t kTimes[] = {1,          59,          951782400,    1700000000,   4102444799,
                                    4102444800, 32503680000, 253402300799, 253402300800, 1234567890123};
    // These fixed texts do not depend on the date command. Seconds are dropped, not rounded.
    EXPECT_EQ(settings::format_utc_minute(1), "1970-01-01 00:00 UTC");
    EXPECT_EQ(settings::format_utc_minute(951782400), "2000-02-29 00:00 UTC");
    EXPECT_EQ(settings::format_utc_minute(1700000000), "2023-11-14 22:13 UTC");
    for (std::uint64_t t : kTimes) {
        std::string date = qov::test::command_output("date -u -d @" + std::to_string(t) + " '+%Y-%m-%d %H:%M UTC'");
        // The command ends its line with a newline, which the formatted text does not have.
        if (!date.empty() && date.back() == '\n') date.pop_back();
        EXPECT_EQ(settings::format_utc_minute(t), date) << t;
    }
}

TEST(SecurityTexts, SessionRowsTakeDefaultsForWhatIsMissing) {
    // Each element tests a different way to be incomplete: an empty object, a value that is no
    // object, a full record, fields of the wrong type, and a time written as text.
    const json elements = json::parse(R"([
        {},
        7,
        {"id":"s1","browser":"Qov","os":"Windows","device":"Desk","ip":"10.0.0.x","created":1700000000,
         "last_active":5,"current":true},
        {"browser":"qov","os":"Linux","device":"Laptop","created":-5,"last_active":1.5,"current":"yes","ip":7},
        {"browser":"Firefox","created":"1700000000"}
    ])");
    const std::vector<settings::SessionRow> rows = settings::parse_session_rows(elements);
    ASSERT_EQ(rows.size(), 5u) << "no element is skipped";
    EXPECT_EQ(rows[0], settings::SessionRow{});
    // A number in place of an object gives the same default row as an empty object, so rows keep
    // the positions of their elements.
    EXPECT_EQ(rows[1], settings::SessionRow{});
    EXPECT_EQ(rows[2], (settings::SessionRow{"s1", "Qov", "Windows", "Desk", "10.0.0.x", 1700000000, 5, true}));
    // Fields fail one by one: the negative time, the fractional time, the text for a flag and the
    // number for an address become defaults, while the browser, system and device beside them are
    // kept.
    EXPECT_EQ(rows[3], (settings::SessionRow{"", "qov", "Linux", "Laptop", "", 0, 0, false}));
    EXPECT_EQ(rows[4].created, 0u) << "a time given as text";

    struct Case {
        settings::SessionRow row;
        const char *title, *details;
    };
    // "Qov" is shown as the desktop app but "qov" is shown as it stands, so the match minds case.
    // The device name is part of the details for "Laptop" and left out for "Desk"; a missing
    // address or time is spelled out as unknown.
    const Case kCases[] = {
        {rows[0], "Unknown device", "IP unknown · sign-in time unknown"},
        {rows[2], "Qov desktop app · Windows", "IP 10.0.0.x · signed in 2023-11-14 22:13 UTC"},
        {rows[3], "qov · Linux", "IP unknown · Laptop · sign-in time unknown"},
        {rows[4], "Firefox", "IP unknown · sign-in time unknown"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(agent::relay::device_label(c.row.browser, c.row.os), c.title);
        EXPECT_EQ(settings::session_details(c.row), c.details);
    }
    EXPECT_EQ(settings::age_label(1'000'000, rows[0].last_active), "—");
}

TEST(SecurityTexts, LoginEventsAreTitledByOutcomeAndReason) {
    // The events vary one thing at a time: a known reason, an outcome in capitals, a reason
    // without a suffix of its own, a browser sign-in, a sign-up without an outcome, and an element
    // that is no object.
    const std::vector<settings::LoginEvent> events = settings::parse_login_events(json::parse(R"([
        {"outcome":"failed","reason":"bad_credentials","browser":"Firefox","os":"Windows","device":"PC",
         "ip":"1.2.3.x","ts":1700000000},
        {"outcome":"FAILED","reason":"bad_credentials"},
        {"outcome":"failed","reason":"locked"},
        {"outcome":"success","reason":"oauth","browser":"Qov","os":"Linux","device":"box"},
        {"reason":"signup","ts":-1},
        "x"
    ])"));
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[5], settings::LoginEvent{});
    struct Case {
        std::size_t index;
        const char* title;
        std::optional<std::string> suffix;
        const char* details;
    };
    // Only the exact outcome "failed" gives the failure title, and of the two failures only
    // "bad_credentials" adds a suffix. Without a failure the reason chooses the title: "oauth" and
    // "signup" have their own, and event 1 falls back to "Signed in".
    const Case kCases[] = {
        {0, "Failed sign-in attempt", "(bad credentials)",
         "2023-11-14 22:13 UTC · Firefox · Windows · PC · IP 1.2.3.x"},
        {1, "Signed in", std::nullopt, "date unknown · Unknown device · IP unknown"},
        {2, "Failed sign-in attempt", std::nullopt, "date unknown · Unknown device · IP unknown"},
        {3, "Signed in with browser", std::nullopt, "date unknown · Qov desktop app · Linux · IP unknown"},
        {4, "Account created", std::nullopt, "date unknown · Unknown device · IP unknown"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.index);
        const settings::LoginEventTitle title = login_event_title(events[c.index]);
        EXPECT_EQ(title.title, c.title);
        EXPECT_EQ(title.suffix, c.suffix);
        EXPECT_EQ(settings::login_event_details(events[c.index]), c.details);
    }
}

// The Security page of a signed-in window against the loopback relay.
class SecurityPage : public test::AccountWindow {
protected:
    // The sign-in is stored and the replies are scripted before a frame draws the page, because
    // drawing it signed in is what sends the requests.
    SecurityPage() {
        EXPECT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
        relay.on("GET", "/v1/me", {.body = R"({"email":"ada@b.c"})"});
        relay.on("GET", "/v1/sessions", {.body = kTwoSessions});
        relay.on("GET", "/v1/login-history?limit=50", {.body = kHistory});
    }
    // Opening sends nothing by itself; frames must follow. The reference points into the app's
    // window, so it holds only until that window is closed or replaced.
    settings::SettingsWindow& open() {
        w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Security);
        return *w.app.settings_window;
    }
    // One current device and one other: the smallest list for which signing out the others is
    // possible.
    static constexpr const char* kTwoSessions =
        R"({"sessions":[{"id":"a","browser":"Qov","os":"Linux","current":true},{"id":"b","browser":"Firefox"}]})";
    static constexpr const char* kHistory =
        R"({"events":[{"outcome":"failed","reason":"bad_credentials","ts":1700000000},{"outcome":"ok"}]})";
};

TEST_F(SecurityPage, DrawingThePageLoadsTheDevicesAndTheHistory) {
    settings::SettingsWindow& window = open();
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded && window.history_loaded; }));
    ASSERT_EQ(window.sessions.size(), 2u);
    EXPECT_TRUE(window.sessions[0].current);
    EXPECT_EQ(window.sessions[1].browser, "Firefox");
    ASSERT_EQ(window.login_events.size(), 2u);
    EXPECT_EQ(window.login_events[0].reason, "bad_credentials");
    EXPECT_TRUE(settings::can_revoke_others(window));
    const auto sessions = relay.requests_to("/v1/sessions");
    // The page is drawn over several frames while it waits, yet asks once.
    ASSERT_EQ(sessions.size(), 1u) << "loaded more than once";
    EXPECT_EQ(sessions[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(relay.requests_to("/v1/login-history?limit=50").size(), 1u);

    // A reply whose list is not an array is an empty list, not a failure;
    // one that is not JSON is the reader's failure.
    relay.on("GET", "/v1/sessions", {.body = R"({"sessions":"a, b"})"});
    relay.on("GET", "/v1/login-history?limit=50", {.body = "<html>", .content_type = "text/html"});
    // Clearing the flags is what makes the next drawn frame load both lists again, this time from
    // the replies scripted above.
    window.sessions_loaded = window.history_loaded = false;
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded && window.history_loaded; }));
    EXPECT_TRUE(window.sessions.empty());
    EXPECT_FALSE(window.sessions_error);
    EXPECT_FALSE(settings::can_revoke_others(window));
    ASSERT_TRUE(window.history_error);
    EXPECT_EQ(*window.history_error, "history failed (unreadable answer: not JSON, or nested too deep)");
    EXPECT_EQ(window.login_events.size(), 2u) << "a failed load keeps the rows it had";

    relay.on("GET", "/v1/sessions", {.status = 500, .body = "{}"});
    window.sessions_loaded = false;
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded; }));
    EXPECT_EQ(window.sessions_error, "sessions failed (500)");
}

// Where the page's controls stand: the cards are 560 wide from the column's
// left edge, their content 16 inside.
constexpr float kColumnLeft = 236 + 28;
// In a 1000-point window this is 264 + 560 - 16 = 808, the right edge of the cards' content.
constexpr float kCardRight = kColumnLeft + 560 - 16;

TEST_F(SecurityPage, SigningOutTheOtherDevicesThroughItsButton) {
    settings::SettingsWindow& window = open();
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded && window.history_loaded; }));
    // Refused at first, so the click can be checked without changing the list of devices.
    relay.on("POST", "/v1/sessions/revoke-others", {.status = 403, .body = R"({"error":"forbidden"})"});
    const auto revokes = [&] { return relay.requests_to("/v1/sessions/revoke-others").size(); };
    bool clicked = false;
    // The button's height on the page depends on the rows above it, so its column is clicked every
    // 3 points until a request starts.
    for (float y = kTitleBarHeight + 300; y < 680 && !clicked; y += 3) {
        w.click(ImVec2(kCardRight - 20, y));
        // Either sign is enough: the receiver may be gone again if the answer came within the
        // click's own frames, but the relay still has the request on record.
        clicked = window.revoke_rx.has_value() || revokes() > 0;
    }
    ASSERT_TRUE(clicked) << "no enabled sign-out button at the card's right";
    ASSERT_TRUE(frames_until([&] { return !window.revoke_rx; }));
    EXPECT_EQ(revokes(), 1u);
    EXPECT_EQ(relay.requests_to("/v1/sessions/revoke-others")[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(window.sessions_error, "revoke failed (403)");
    EXPECT_TRUE(window.sessions_loaded) << "a failed sign-out reloads nothing";
    EXPECT_EQ(window.sessions.size(), 2u);

    // Success loads the devices again.
    relay.on("POST", "/v1/sessions/revoke-others", {.status = 204});
    relay.on("GET", "/v1/sessions", {.body = R"({"sessions":[{"id":"a","browser":"Qov","current":true}]})"});
    // The refusal's message is still there; without clearing it the check below could not tell
    // whether the second attempt failed.
    window.sessions_error.reset();
    settings::start_revoke_others(window);
    // The new length is part of the condition because the loaded flag is still true from the first
    // load when the wait begins.
    ASSERT_TRUE(frames_until([&] { return !window.revoke_rx && window.sessions_loaded && window.sessions.size() == 1; }));
    EXPECT_FALSE(window.sessions_error);
    // The first load and the one after the success; the refused attempt added none.
    EXPECT_EQ(relay.requests_to("/v1/sessions").size(), 2u);
    EXPECT_FALSE(settings::can_revoke_others(window)) << "only this device is left";

    // A password change that signed others out loads them again too.
    relay.on("POST", "/v1/auth/change-password", {.body = R"({"revoked":2})"});
    window.pw_current.text = "old password";
    window.pw_new.text = window.pw_confirm.text = "new password";
    settings::start_password_change(window);
    // The loaded flag alone could still belong to the earlier list, so the wait also asks for the
    // third request.
    ASSERT_TRUE(frames_until([&] { return relay.requests_to("/v1/sessions").size() == 3 && window.sessions_loaded; }));
}

TEST_F(SecurityPage, AWorkerThatEndsWithoutAnAnswerIsAFailure) {
    settings::SettingsWindow& window = open();
    // Lets the real loads finish first, so that the receivers replaced below are the only ones the
    // next frame hears.
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded && window.history_loaded; }));
    // Receivers whose senders are gone, as after a worker that died.
    const auto dead = []<class T>(std::optional<platform::Receiver<T>>& slot) { slot = platform::make_channel<T>().second; };
    dead(window.sessions_rx);
    dead(window.history_rx);
    w.frame();
    EXPECT_EQ(window.sessions_error, std::string(settings::kRequestStopped));
    EXPECT_EQ(window.history_error, std::string(settings::kRequestStopped));
    // A failed load counts as loaded; the flag ends the waiting text, and the error tells what
    // happened.
    EXPECT_TRUE(window.sessions_loaded && window.history_loaded) << "would read Loading… for ever";
    // A failed sign-out of the others writes to the same field, so the old message must go for the
    // next check to mean anything.
    window.sessions_error.reset();
    dead(window.revoke_rx);
    dead(window.pw_rx);
    w.frame();
    EXPECT_EQ(window.sessions_error, std::string(settings::kRequestStopped));
    EXPECT_EQ(window.pw_status, std::string(settings::kRequestStopped));
    EXPECT_FALSE(window.revoke_rx || window.pw_rx);

    // The loopback port is one where no relay listens, so the calls fail to connect. They are made
    // directly, without a window or a worker.
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");
    EXPECT_EQ(settings::load_sessions().error(), "relay unreachable");
    EXPECT_EQ(settings::revoke_other_sessions(), "relay unreachable");
}

TEST_F(SecurityPage, SigningOutEmptiesTheListsAndSigningInLoadsThemAfresh) {
    settings::SettingsWindow& window = open();
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded && window.history_loaded; }));
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    sign_out(w.app);
    // Checked before another frame is drawn: signing out itself empties the lists.
    EXPECT_TRUE(window.sessions.empty() && window.login_events.empty());
    EXPECT_FALSE(window.sessions_loaded || window.history_loaded);
    // The flags are clear, which would normally start a load; being signed out must hold it back.
    w.frames(3);
    EXPECT_EQ(relay.requests_to("/v1/sessions").size(), 1u) << "the signed-out page loaded the devices";
    // Only the stored account changes here. The page must notice it while drawing and load with
    // the new token.
    ASSERT_TRUE(agent::relay::store_sign_in("tok2", "bob@b.c"));
    ASSERT_TRUE(frames_until([&] { return window.sessions_loaded && window.history_loaded; }));
    EXPECT_EQ(relay.requests_to("/v1/sessions").back().header("authorization"), "Bearer tok2");
}

} // namespace
} // namespace qov::app

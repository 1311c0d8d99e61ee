// tests/app/agent/relay/sign_in_test.cpp
#include "app/src/agent/relay/sign_in.hpp"

#include <thread>

#include "app/src/agent/relay/session.hpp"
#include "app/src/core/opener.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

using test::RelayTest;
using test::ScriptedReply;

// Exercises both ways to sign in, by e-mail and through a code confirmed in the browser, plus the
// list of providers and their button labels. Each test scripts the relay's endpoints, runs the
// worker directly on its own thread, and then reads the channel, the recorded requests and the
// token file. DeviceFlowTest adds a clock that moves only in the flow's sleeps, so ten minutes of
// polling take almost no real time. A healthy /health must be scripted before an attempt, since
// e-mail sign-in checks it first.
class SignInTest : public RelayTest {
protected:
    // Without this the path would answer 404, and an e-mail attempt would end as unreachable
    // before it sent anything.
    SignInTest() { relay.on("GET", "/health", {.status = 204}); }

    std::string token_file() const {
        std::error_code error;
        return std::filesystem::exists(data_dir() / "auth_token", error) ? test::read_file(data_dir() / "auth_token")
                                                                         : "<none>";
    }
};

TEST_F(SignInTest, EmailAttemptResults) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::optional<std::string> error;  // none: signed in
        std::string token;
    };
    // For an error status the relay's own message wins, and without one the text is built from the
    // status. A success without a usable token is an unexpected response, and in none of these
    // failures is a token written.
    const Case cases[] = {
        {"refused with a message", {.status = 401, .body = R"({"message":"Wrong e-mail or password."})"},
         "Wrong e-mail or password.", "<none>"},
        {"gateway page", {.status = 502, .body = "<html>bad</html>", .content_type = "text/html"},
         "Sign-in failed (502 Bad Gateway).", "<none>"},
        {"odd status without a message", {.status = 599, .body = "{}"}, "Sign-in failed (599 <unknown status code>).", "<none>"},
        {"empty token", {.body = R"({"token":""})"}, "Unexpected response from the relay.", "<none>"},
        {"not JSON", {.body = "token=abc"}, "Unexpected response from the relay.", "<none>"},
        {"token with blanks", {.body = R"({"token":" tok-7 \n","user":"x"})"}, std::nullopt, "tok-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts signed out, so a token found afterwards comes from this attempt.
        std::filesystem::remove_all(data_dir());
        relay.on("POST", "/v1/auth/signin", c.reply);
        Result<void> outcome = email_sign_in("/v1/auth/signin", " ada@b.c ", "pw", true);
        if (c.error) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().detail, *c.error);
        } else {
            EXPECT_TRUE(outcome) << outcome.error().detail;
            // The address is stored trimmed, while the request body checked below carries it with
            // the blanks as typed.
            EXPECT_EQ(test::read_file(data_dir() / "auth_email"), "ada@b.c");
        }
        EXPECT_EQ(token_file(), c.token);
    }
    EXPECT_EQ(relay.requests_to("/v1/auth/signin").front().body,
              R"({"email":" ada@b.c ","marketing_opt_in":true,"password":"pw"})");
}

TEST_F(SignInTest, WorkerSignsInOrUpWithTheOptIn) {
    relay.on("POST", "/v1/auth/signin", {.body = R"({"token":"t1"})"});
    relay.on("POST", "/v1/auth/signup", {.body = R"({"token":"t2"})"});
    auto [sender, receiver] = platform::make_channel<Result<void>>();
    // The first flag picks sign-up, the second is the opt-in. Signing in sends false even though
    // true is passed here; only sign-up passes the choice on.
    sign_in_worker(sender, "a@b.c", "pw", false, true);
    sign_in_worker(sender, "a@b.c", "pw", true, true);
    // Both calls ran on this thread, so their results are already queued and no waiting is needed.
    ASSERT_TRUE(receiver.try_recv());
    ASSERT_TRUE(receiver.try_recv());
    EXPECT_EQ(relay.requests_to("/v1/auth/signin").at(0).body, R"({"email":"a@b.c","marketing_opt_in":false,"password":"pw"})");
    EXPECT_EQ(relay.requests_to("/v1/auth/signup").at(0).body, R"({"email":"a@b.c","marketing_opt_in":true,"password":"pw"})");
    // The second session replaced the first one.
    EXPECT_EQ(token_file(), "t2");
}

// The card closed while "Signing in…": its receiver is gone, and the token
// the relay hands out afterwards is not stored.
TEST_F(SignInTest, AWorkerNoOneWaitsForStoresNothing) {
    relay.on("POST", "/v1/auth/signin", {.body = R"({"token":"late"})"});
    auto [sender, receiver] = platform::make_channel<Result<void>>();
    { auto closed = std::move(receiver); }
    sign_in_worker(sender, "a@b.c", "pw", false, false);
    // The request still went out: a missing receiver stops the storing, not the asking.
    EXPECT_EQ(relay.requests_to("/v1/auth/signin").size(), 1u);
    EXPECT_EQ(token_file(), "<none>");
    EXPECT_FALSE(load_auth_token());
}

TEST_F(SignInTest, EmailAttemptReportsAnUnsavedSessionAndAnUnreachableRelay) {
    relay.on("POST", "/v1/auth/signin", {.body = R"({"token":"t"})"});
    // A plain file where the folder belongs makes the save fail after the relay has already
    // accepted the sign-in.
    temp.write("data/qov", "a file where the folder goes");
    Result<void> unsaved = email_sign_in("/v1/auth/signin", "a@b.c", "pw", false);
    ASSERT_FALSE(unsaved);
    EXPECT_TRUE(unsaved.error().detail.starts_with("Signed in, but Qov couldn't save your session (can't create "))
        << unsaved.error().detail;
    EXPECT_TRUE(unsaved.error().detail.ends_with("). Check that Qov can write to its data folder, then try again."));

    relay.on("GET", "/health", {.status = 503});
    Result<void> unreachable = email_sign_in("/v1/auth/signin", "a@b.c", "pw", false);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().detail, "Couldn't reach the Qov relay. Check your connection and try again.");
    // Still the one request from the first attempt: with an unhealthy relay the password is not
    // sent at all.
    EXPECT_EQ(relay.requests_to("/v1/auth/signin").size(), 1u);
}

// The device flow on a clock that only the flow's own sleeps move.
class DeviceFlowTest : public SignInTest {
protected:
    // Runs the whole flow on the calling thread and returns its events in order. The queue is read
    // only after the worker has returned, so try_recv running dry means that there are no more
    // events.
    std::vector<DeviceSignInEvent> run_flow(std::function<void()> on_sleep = {}) {
        auto [sender, receiver] = platform::make_channel<DeviceSignInEvent>();
        DeviceFlowServices services{.clock = &clock,
                                    .sleep = [&](std::chrono::milliseconds gap) {
                                        // The clock moves before on_sleep runs, so whatever the
                                        // hook does happens while the flow is still inside its
                                        // sleep.
                                        clock.advance(gap);
                                        ++sleeps;
                                        if (on_sleep) on_sleep();
                                    },
                                    .open_page = open_page};
        browser_sign_in_worker(sender, cancel, services);
        std::vector<DeviceSignInEvent> events;
        while (auto event = receiver.try_recv()) events.push_back(std::move(*event));
        return events;
    }
    static std::optional<std::string> done_error(const DeviceSignInEvent& event) {
        // std::get throws when the event is not the final one, so a wrong order of events fails
        // the test instead of passing unseen.
        return std::get<DeviceSignInDone>(event.value).error;
    }

    platform::ManualClock clock;
    std::function<Result<void>(std::string_view url)> open_page;  // empty: the system opener
    int sleeps = 0;
    // Shared with the worker and not reset by run_flow; a test that runs several flows has to
    // clear it itself.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(DeviceFlowTest, WaitIsTheRelaysExpiryClamped) {
    struct Case {
        const char* expires_in;  // the member's JSON, or empty for none
        std::uint64_t card_seconds;
        int polls;  // one every 2 s until the wait is over
    };
    // The wait is held between 30 and 600 s, at one poll per 2 s: 5 s becomes 30 s and 15 polls,
    // 3600 s becomes 600 s and 300 polls. A missing or negative value counts as 600. The card gets
    // the relay's own 5 or 3600, not the clamped value.
    const Case cases[] = {{"", 600, 300}, {R"(,"expires_in":5)", 5, 15}, {R"(,"expires_in":3600)", 3600, 300},
                          {R"(,"expires_in":-4)", 600, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expires_in);
        // The case's text is pasted in before the closing brace, which is why each one begins with
        // a comma.
        relay.on("POST", "/v1/device/start",
                 {.body = R"({"user_code":"ABCD-1234","device_token":"dt","activate_url":"")" + std::string(c.expires_in) + "}"});
        // A 429 means "ask again later", so the flow keeps polling until its time is up.
        relay.on("POST", "/v1/device/poll", {.status = 429});
        // The relay keeps its record across cases, so each case counts from where the last one
        // stopped.
        const std::size_t polls_before = relay.requests_to("/v1/device/poll").size();
        const std::vector<DeviceSignInEvent> events = run_flow();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(std::get<DeviceCode>(events[0].value),
                  (DeviceCode{.user_code = "ABCD-1234", .device_token = "dt", .expires_in = c.card_seconds}));
        EXPECT_EQ(done_error(events[1]), "The sign-in request expired — try again.");
        EXPECT_EQ(relay.requests_to("/v1/device/poll").size() - polls_before, static_cast<std::size_t>(c.polls));
    }
    EXPECT_EQ(relay.requests_to("/v1/device/poll").back().body, R"({"device_token":"dt"})");
    EXPECT_EQ(relay.requests_to("/v1/device/start").back().body, "{}");
    EXPECT_FALSE(relay.requests_to("/v1/device/start").back().header("authorization"));
}

TEST_F(DeviceFlowTest, PollAnswers) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> polls;
        std::optional<std::string> error;  // none: signed in as "ada@b.c"
    };
    // Both "pending" and 429 keep the flow going; the other answers here end it at the first poll.
    // A 410 without a message reads as expired, and a refusal shows the relay's own words.
    const Case cases[] = {
        {"pending then approved",
         {{.body = R"({"status":"pending"})"}, {.status = 429}, {.body = R"({"status":"approved","token":"tk","email":"ada@b.c"})"}},
         std::nullopt},
        {"approved without a token", {{.body = R"({"status":"approved","email":"ada@b.c"})"}}, "Unexpected response from the relay."},
        {"gone without a message", {{.status = 410, .body = "{}"}}, "The sign-in request expired — try again."},
        {"refused with a message", {{.status = 403, .body = R"({"message":"Denied in the browser."})"}}, "Denied in the browser."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        // Neither activate_url nor expires_in is given, and the flow still runs: the code and the
        // device token are enough.
        relay.on("POST", "/v1/device/start", {.body = R"({"user_code":"U","device_token":"dt"})"});
        // Answers the polls one after another in the order listed, so the approval comes only on
        // the third poll of the first case.
        relay.on_sequence("POST", "/v1/device/poll", c.polls);
        const std::vector<DeviceSignInEvent> events = run_flow();
        // Always two events: the code for the card, then the outcome.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(done_error(events[1]), c.error);
        if (!c.error) {
            EXPECT_EQ(std::get<DeviceSignInDone>(events[1].value).email, "ada@b.c");
            EXPECT_EQ(token_file(), "tk");
        } else {
            EXPECT_EQ(token_file(), "<none>");
        }
    }
}

TEST_F(DeviceFlowTest, StartFailuresEndAtOnce) {
    relay.on("POST", "/v1/device/start", {.status = 503, .body = "down"});
    std::vector<DeviceSignInEvent> events = run_flow();
    // With no code to show, the outcome is the only event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(done_error(events[0]), "Browser sign-in unavailable (503 Service Unavailable).");

    // The device token is missing. Without it there is nothing to poll with, so the flow must stop
    // before its first poll.
    relay.on("POST", "/v1/device/start", {.body = R"({"user_code":"U"})"});
    events = run_flow();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(done_error(events[0]), "Unexpected response from the relay.");
    EXPECT_TRUE(relay.requests_to("/v1/device/poll").empty());
}

TEST_F(DeviceFlowTest, CancelDuringTheSleepIsSilent) {
    relay.on("POST", "/v1/device/start", {.body = R"({"user_code":"U","device_token":"dt"})"});
    // An approval lies ready, so a single poll after the cancel would sign the user in and fail
    // the checks below.
    relay.on("POST", "/v1/device/poll", {.body = R"({"status":"approved","token":"tk"})"});
    // The hook runs in the first sleep, which comes before the first poll.
    const std::vector<DeviceSignInEvent> events = run_flow([&] { cancel->store(true); });
    // Only the code was sent. A cancelled flow reports no outcome, because whoever cancelled it
    // expects none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DeviceCode>(events[0].value));
    EXPECT_TRUE(relay.requests_to("/v1/device/poll").empty());
    EXPECT_EQ(token_file(), "<none>");
}

// Cancelled while a request is out: no browser opens for a code that came
// after the cancel, and an approval that came after it stores nothing.
TEST_F(DeviceFlowTest, ACancelWhileARequestIsOutOpensAndStoresNothing) {
    std::vector<std::string> opened;
    // Records the address and reports success, so no real browser opens during the test.
    open_page = [&](std::string_view target) -> Result<void> {
        opened.emplace_back(target);
        return {};
    };
    struct Case {
        const char* name;
        const char* slow_path;
    };
    for (const Case& c : {Case{"while the code is requested", "/v1/device/start"},
                          Case{"while a poll is out", "/v1/device/poll"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        // The case before left this set, which would cancel the new flow from the start.
        cancel->store(false);
        opened.clear();
        const std::string start = R"({"user_code":"U","device_token":"dt","activate_url":"https://qov.dev/a"})";
        const std::string approved = R"({"status":"approved","token":"tk","email":"a@b.c"})";
        const bool slow_start = std::string_view(c.slow_path) == "/v1/device/start";
        // The slow endpoint holds its answer for 1.5 s of real time, which leaves the canceller
        // time to act while the request is out. The manual clock has no part in this wait.
        relay.on("POST", "/v1/device/start",
                 slow_start ? ScriptedReply{.lines = {{start, std::chrono::milliseconds(1500)}}} : ScriptedReply{.body = start});
        relay.on("POST", "/v1/device/poll",
                 slow_start ? ScriptedReply{.body = approved} : ScriptedReply{.lines = {{approved, std::chrono::milliseconds(1500)}}});
        // Requests from earlier cases stay recorded, so the canceller waits for one more than were
        // seen so far.
        const std::size_t seen = relay.requests_to(c.slow_path).size();
        std::thread canceller([&] {
            (void)relay.await_requests_to(c.slow_path, seen + 1);
            cancel->store(true);
        });
        (void)run_flow();
        canceller.join();
        EXPECT_EQ(token_file(), "<none>") << "a cancelled flow stored a session";
        // Checked only for the slow start. In the other case the code arrived before the cancel,
        // so the page may have opened by then.
        if (slow_start) EXPECT_TRUE(opened.empty()) << "the browser opened after the cancel";
    }
}

// The code tells the card whether its page went to the browser: an opener
// that fails, or is turned off, opened nothing.
TEST_F(DeviceFlowTest, TheCodeSaysWhetherItsPageWasOpened) {
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        open_page = [opens](std::string_view) -> Result<void> {
            if (!opens) return fail(ErrorKind::Unsupported, "external opening is turned off");
            return {};
        };
        relay.on("POST", "/v1/device/start",
                 {.body = R"({"user_code":"U","device_token":"dt","activate_url":"https://qov.dev/a"})"});
        relay.on("POST", "/v1/device/poll", {.body = R"({"status":"approved","token":"tk","email":"a@b.c"})"});
        const std::vector<DeviceSignInEvent> events = run_flow();
        ASSERT_FALSE(events.empty());
        // The flag follows the opener's result, and a failing opener doesn't keep the code from
        // reaching the card.
        EXPECT_EQ(std::get<DeviceCode>(events[0].value).page_opened, opens);
    }
    // The system opener turned off opens nothing, and the card must not say it did.
    open_page = {};
    // With open_page empty the flow falls back to the system opener, and this variable turns that
    // off.
    env.set("QOV_DISABLE_EXTERNAL_OPEN", "1");
    const std::vector<DeviceSignInEvent> events = run_flow();
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(std::get<DeviceCode>(events[0].value).page_opened);
}

TEST_F(DeviceFlowTest, OnlySafeActivationPagesReachTheOpener) {
    // A stand-in opener first on PATH records what it was given.
    const std::filesystem::path bin = temp / "bin";
    // The script adds its first argument and a newline to "opened", so the file lists the pages in
    // the order they were opened.
    temp.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (temp / "opened").string() + "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // The folder goes in front of the existing PATH: the lookup finds this xdg-open first, and sh
    // is still found.
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    env.unset("QOV_DISABLE_EXTERNAL_OPEN");  // the system opener, which is the stand-in

    const auto opened = [&] {
        std::error_code error;
        return std::filesystem::exists(temp / "opened", error) ? test::read_file(temp / "opened") : std::string();
    };
    // Runs one flow that ends at its first poll through the 410. It also checks that the card
    // receives the address exactly as the relay sent it, whether or not it may be opened.
    const auto flow_with = [&](const std::string& url) {
        relay.on("POST", "/v1/device/start",
                 {.body = R"({"user_code":"U","device_token":"dt","expires_in":1,"activate_url":")" + url + R"("})"});
        relay.on("POST", "/v1/device/poll", {.status = 410});
        const std::vector<DeviceSignInEvent> events = run_flow();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(std::get<DeviceCode>(events[0].value).activate_url, url);
    };

    flow_with("https://qov.dev/activate?code=U");
    // The opener is a separate program that may write after the flow has returned, so this waits
    // up to 500 times 10 ms, five seconds, for its line.
    for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opened(), "https://qov.dev/activate?code=U\n");

    // Shown in the card, never opened.
    flow_with("file:///etc/passwd");
    flow_with("");
    // Plain http only while the relay itself is on loopback, as here.
    flow_with("http://127.0.0.1:1/activate");
    // The file already holds the first address, so waiting for it to be non-empty would end at
    // once; this waits for the second one.
    for (int i = 0; i < 500 && opened().find("http://") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The exact text shows that neither the file: address nor the empty one reached the opener
    // between the two.
    EXPECT_EQ(opened(), "https://qov.dev/activate?code=U\nhttp://127.0.0.1:1/activate\n");
    EXPECT_FALSE(is_openable_activate_url("javascript:alert(1)"));
}

TEST_F(SignInTest, ProvidersAndTheirButtons) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::vector<std::string> ids;
    };
    // The number 7 is passed over while the names around it stay in order, including one with no
    // label of its own. A wrong type, an error status or a broken body gives an empty list rather
    // than an error.
    const Case cases[] = {
        {"list", {.body = R"({"providers":["google",7,"okta","github"]})"}, {"google", "okta", "github"}},
        {"not an array", {.body = R"({"providers":"google"})"}, {}},
        {"failing", {.status = 500, .body = R"({"providers":["google"]})"}, {}},
        {"not JSON", {.body = "google"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay.on("GET", "/v1/auth/providers", c.reply);
        EXPECT_EQ(load_auth_providers(), c.ids);
    }
    auto [sender, receiver] = platform::make_channel<std::vector<std::string>>();
    int repaints = 0;
    // The last scripted reply is not JSON, so an empty list is delivered here. It is still sent
    // and the repaint still runs once, so a waiting card learns that the fetch is over.
    fetch_auth_providers(sender, [&] { ++repaints; });
    EXPECT_TRUE(receiver.try_recv());
    EXPECT_EQ(repaints, 1);

    using Labels = std::vector<std::pair<std::string, std::string>>;
    // "GitHub" needs a label of its own, as raising the first letter would give "Github". A name
    // outside the known ones is shown as the relay wrote it.
    EXPECT_EQ(provider_button_labels({"google", "github", "apple", "Okta"}),
              (Labels{{"google", "Continue with Google"}, {"github", "Continue with GitHub"},
                      {"apple", "Continue with Apple"}, {"Okta", "Continue with Okta"}}));
}

} // namespace
} // namespace qov::agent::relay

/*
 * Tests the sign-in card: its placement, its texts, the e-mail and password route and the browser
 * route. All state between calls lives in an AuthForm whose fields the tests set and read
 * directly. Tests without a relay pass in plain values, or put a channel into form.device and send
 * the worker's events themselves. The AuthFormRelay tests use a scripted relay; after starting a
 * request they poll a take_ function, as a frame would, until the answer has reached the form. The
 * current time is an argument where deadlines matter, so they can be compared exactly.
 */
#include "app/src/settings/auth_form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::settings {
namespace {

using namespace std::chrono_literals;
using test::ScriptedReply;

// Returns as soon as done() is true and reports a timeout as false, leaving the failure to the
// caller's macro. Callers do work inside done(), such as taking events, so it has to bear repeated
// calls. The last call after the loop catches a condition met during the final sleep, and gives
// done() one chance even with a limit of zero.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The expected numbers can be worked out by hand. In the usual window the 460 wide card is
// centred, (1000 - 460) / 2 = 270, the form is 48 narrower than the card, and close_x lies 44 in
// from the right edge, 270 + 460 - 44 = 686. From a top of 150, 680 - 150 - 44 - 40 leaves a
// max_height of 446.
TEST(AuthCard, PlacementInTheWindow) {
    struct Case {
        const char* name;
        float x, y, sw, sh, form_height;
        AuthCardPlacement want;
    };
    // The card's own margins (22 above and below the form) count against
    // the 40 points kept free below it.
    const Case cases[] = {
        {"the usual window", 0, 0, 1000, 680, 0, {270, 150, 460, 446, 412, 686, 168}},
        {"narrower than the card's least width", 0, 0, 260, 600, 0, {0, 110, 260, 406, 212, 216, 128}},
        {"very short: the form keeps 120 to scroll in", 0, 0, 800, 150, 0, {170, 10, 460, 120, 412, 586, 28}},
        {"a screen that does not start at the origin", 100, 50, 1000, 680, 0, {370, 200, 460, 446, 412, 786, 218}},
        {"a form that fits below the usual top stays there", 0, 0, 1000, 680, 440, {270, 150, 460, 446, 412, 686, 168}},
        {"a taller form raises the card until it fits", 0, 0, 1000, 680, 470, {270, 126, 460, 470, 412, 686, 144}},
        {"raised to the top, it may come to 8 points above the bottom", 0, 0, 1000, 680, 600,
         {270, 8, 460, 620, 412, 686, 26}},
        {"a short window: what does not fit scrolls", 50, 20, 560, 400, 450, {100, 28, 460, 340, 412, 516, 46}},
    };
    // A form of 470 is more than the usual 446, so the top rises to 680 - 40 - 44 - 470 = 126. For
    // 600 the same sum gives -4; the top stops at 8 and the space kept below shrinks to 8, so
    // max_height is 680 - 8 - 44 - 8 = 620. The short window ends at 400 - 8 - 44 - 8 = 340, less
    // than its form of 450.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthCardPlacement p = auth_card_placement(c.x, c.y, c.sw, c.sh, c.form_height);
        EXPECT_FLOAT_EQ(p.left, c.want.left);
        EXPECT_FLOAT_EQ(p.top, c.want.top);
        EXPECT_FLOAT_EQ(p.width, c.want.width);
        EXPECT_FLOAT_EQ(p.max_height, c.want.max_height);
        EXPECT_FLOAT_EQ(p.form_width, c.want.form_width);
        EXPECT_FLOAT_EQ(p.close_x, c.want.close_x);
        EXPECT_FLOAT_EQ(p.close_y, c.want.close_y);
        // The top is a window coordinate and sh a height, so the origin comes off first. A form
        // longer than max_height scrolls, hence the smaller of the two. The last case gives 28 -
        // 20 + 44 + 340 = 392, within 400.
        EXPECT_LE(p.top - c.y + 44 + std::min(c.form_height, p.max_height), c.sh) << "the card leaves the screen";
    }
}

TEST(AuthCard, CodeAndCountdownTexts) {
    EXPECT_EQ(display_user_code("ABCDEFGH"), "ABCD-EFGH");
    // Only a code of exactly eight bytes is split, so nine and seven letters come back unchanged.
    EXPECT_EQ(display_user_code("ABCDEFGHI"), "ABCDEFGHI");
    EXPECT_EQ(display_user_code("ABCDEFG"), "ABCDEFG");
    // AB takes two bytes and the euro sign three, so a cut after the fourth byte would leave
    // broken UTF-8 on both sides of the dash.
    EXPECT_EQ(display_user_code("AB\u20acDEF"), "AB\u20acDEF") << "8 bytes, but the fourth is inside a character";
    EXPECT_EQ(display_user_code("RLY-4242"), "RLY-4242") << "a code with its own separator gets no second one";
    const platform::SteadyTime now{};
    EXPECT_EQ(approval_countdown(now + 605s, now), "Waiting for approval… expires in 10:05");
    EXPECT_EQ(approval_countdown(now + 45s, now), "Waiting for approval… expires in 0:45");
    // Part seconds are cut off, not rounded, so 599.999 seconds show as 9:59. A deadline already
    // passed, as in the next check, shows 0:00 and no negative time.
    EXPECT_EQ(approval_countdown(now + 599999ms, now), "Waiting for approval… expires in 9:59");
    EXPECT_EQ(approval_countdown(now, now + 3s), "Waiting for approval… expires in 0:00");
    EXPECT_EQ(web_site_domain(), "qov.dev");
}

// A browser run whose events the test sends itself.
struct InjectedRun {
    platform::Sender<agent::relay::DeviceSignInEvent> events;
    // Shared with form.device, so a test can still read the flag after the form has dropped its
    // run.
    std::shared_ptr<std::atomic<bool>> cancel;
};
// Puts the form into a running browser sign-in without a worker or a relay: the form holds the
// receiving end, the test the sending end. No code has arrived yet, and the deadline stands at 600
// seconds until one does. The channel stays open only as long as the caller keeps the result.
InjectedRun inject_device_run(AuthForm& form, platform::SteadyTime now) {
    auto [sender, receiver] = platform::make_channel<agent::relay::DeviceSignInEvent>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    form.device = DeviceSignInState{std::move(receiver), std::nullopt, now + 600s, cancel};
    return {std::move(sender), cancel};
}

agent::relay::DeviceSignInEvent code_event(std::uint64_t expires_in, std::string user_code = "ABCDEFGH") {
    return {agent::relay::DeviceCode{.user_code = std::move(user_code), .device_token = "dt", .expires_in = expires_in}};
}

// The lifetime is held between 30 and 600 seconds: 0 becomes 30, 3600 becomes 600, and 45 passes
// as it is. It counts from the time handed to take_device_events.
TEST(AuthForm, CodeLifetimeIsClampedForTheCountdown) {
    const platform::SteadyTime now{};
    for (const auto& [expires_in, lifetime] : {std::pair{0ull, 30s}, {3600ull, 600s}, {45ull, 45s}}) {
        SCOPED_TRACE(expires_in);
        AuthForm form;
        InjectedRun run = inject_device_run(form, now);
        run.events.send(code_event(expires_in));
        EXPECT_EQ(take_device_events(form, now), AuthFormOutcome{});
        ASSERT_TRUE(form.device && form.device->code);
        EXPECT_EQ(form.device->deadline, now + lifetime);
        EXPECT_EQ(form.device->code->expires_in, expires_in) << "the code itself keeps the relay's value";
    }
}

// Each block queues its events before a single take_device_events call, so that one call has to
// work through the channel until it is empty or an event ends the run.
TEST(AuthForm, EventsOfOneFrameAreTakenInOrder) {
    const platform::SteadyTime now{};
    {
        SCOPED_TRACE("a code and a failure in the same frame: the failure shows, the e-mail form returns");
        AuthForm form;
        InjectedRun run = inject_device_run(form, now);
        run.events.send(code_event(600));
        run.events.send({agent::relay::DeviceSignInDone{.error = "The sign-in request expired — try again."}});
        // A failure is told through form.error alone; the outcome stays the default one, so a
        // caller looking only at the outcome sees nothing happen.
        EXPECT_EQ(take_device_events(form, now), AuthFormOutcome{});
        EXPECT_FALSE(form.device);
        EXPECT_EQ(form.error, "The sign-in request expired — try again.");
        EXPECT_TRUE(run.cancel->load());
    }
    {
        SCOPED_TRACE("a success naming no address still signs in; what follows it is dropped");
        AuthForm form;
        form.password = "secret";
        form.error = "old";
        InjectedRun run = inject_device_run(form, now);
        run.events.send({agent::relay::DeviceSignInDone{}});
        // The success before it has already removed form.device, so there is no run left for this
        // code to belong to.
        run.events.send(code_event(600));
        EXPECT_EQ(take_device_events(form, now), (AuthFormOutcome{AuthFormOutcome::Kind::SignedIn, ""}));
        EXPECT_FALSE(form.device);
        EXPECT_TRUE(form.password.empty());
        EXPECT_FALSE(form.error);
    }
    {
        SCOPED_TRACE("a worker that ends without a word leaves the panel up");
        AuthForm form;
        { InjectedRun run = inject_device_run(form, now); }
        // The braces above destroyed the sender, so the channel is closed and empty. That counts
        // as no news, not as a failure.
        EXPECT_EQ(take_device_events(form, now), AuthFormOutcome{});
        EXPECT_TRUE(form.device);
    }
}

// The three functions clear different amounts. Opening drops the password, the messages and a
// browser run; closing hides the card and drops the password and error; a reset also empties the
// e-mail and both choices, but keeps the provider list.
TEST(AuthForm, OpeningClosingAndResetting) {
    const platform::SteadyTime now{};
    AuthForm form;
    form.email = "ada@b.c";
    // Longer than what std::string usually stores inside itself, so clearing it covers the case of
    // a heap buffer.
    form.password = "a long password that had a buffer of its own";
    form.create_mode = true;
    form.marketing_opt_in = true;
    form.error = "e";
    form.info = "i";
    form.providers = {"google"};
    form.providers_requested = true;
    InjectedRun run = inject_device_run(form, now);

    open_auth_card(form);
    EXPECT_TRUE(form.visible);
    EXPECT_TRUE(form.focus_email);
    EXPECT_EQ(form.email, "ada@b.c") << "the e-mail typed earlier stays";
    EXPECT_TRUE(form.password.empty()) << "the password never does";
    EXPECT_TRUE(form.create_mode && form.marketing_opt_in);
    EXPECT_FALSE(form.error || form.info);
    EXPECT_TRUE(run.cancel->load()) << "opening again cancels a running browser sign-in";
    EXPECT_FALSE(form.device);

    // Filled again because opening has just emptied them; otherwise the checks after closing would
    // pass even if closing cleared nothing.
    form.password = "pw";
    form.error = "e";
    close_auth_card(form);
    EXPECT_FALSE(form.visible);
    EXPECT_TRUE(form.password.empty());
    EXPECT_FALSE(form.error);

    form.visible = true;
    form.password = "pw";
    reset_auth_form(form);
    EXPECT_TRUE(form.email.empty() && form.password.empty());
    EXPECT_FALSE(form.create_mode || form.marketing_opt_in);
    EXPECT_TRUE(form.visible) << "the card's visibility is not the form's to reset";
    EXPECT_EQ(form.providers, std::vector<std::string>{"google"});
    EXPECT_TRUE(form.providers_requested);
}

TEST(AuthForm, SwitchingModeClearsTheErrorButKeepsTheInfo) {
    AuthForm form;
    form.error = "Wrong e-mail or password.";
    form.info = "Opened qov.dev/forgot in your browser — enter your email there.";
    // The call toggles create_mode, so the second one below leads back to signing in.
    switch_auth_mode(form);
    EXPECT_TRUE(form.create_mode);
    EXPECT_FALSE(form.error);
    EXPECT_TRUE(form.info);
    switch_auth_mode(form);
    EXPECT_FALSE(form.create_mode);
}

class AuthFormRelay : public test::RelayTest {
protected:
    AuthFormRelay() {
        relay.on("GET", "/health", {.status = 204});
        // Keeps the tests from starting a real browser. Opening a page still reports success,
        // which the activation and password tests rely on.
        env.set("QOV_DISABLE_EXTERNAL_OPEN", "1");
        env.unset("DBUS_SESSION_BUS_ADDRESS");
    }
    // Polls as the frame would until the request is answered.
    AuthFormOutcome answer(AuthForm& form) {
        // Each poll overwrites the outcome, and polling stops at the call that clears busy, so the
        // value returned is the one that came with the answer. Submit first: with busy already
        // false a single poll ends the wait.
        AuthFormOutcome outcome;
        EXPECT_TRUE(wait_until([&] {
            outcome = take_email_result(form);
            return !form.busy;
        }));
        return outcome;
    }
};

TEST_F(AuthFormRelay, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* email;
        const char* password;
    };
    // The e-mail is judged after trimming, so blanks and a tab are refused just like an empty
    // field.
    for (const Case& c : {Case{"", "pw"}, Case{"  \t", "pw"}, Case{"a@b.c", ""}}) {
        SCOPED_TRACE(std::string(c.email) + "|" + c.password);
        AuthForm form;
        form.email = c.email;
        form.password = c.password;
        form.info = "stale";
        EXPECT_FALSE(submit_auth_form(form));
        EXPECT_EQ(form.error, "Enter your email and password.");
        EXPECT_FALSE(form.info);
        EXPECT_FALSE(form.busy);
    }
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AuthFormRelay, SubmitSendsTheTrimmedEmailAndThePasswordAsTyped) {
    relay.on("POST", "/v1/auth/signin", {.body = R"({"token":"t1"})"});
    AuthForm form;
    form.email = "  ada@b.c ";
    // Three spaces count as a password: unlike the e-mail it is neither trimmed nor taken for
    // empty.
    form.password = "   ";
    ASSERT_TRUE(submit_auth_form(form));
    EXPECT_TRUE(form.busy && form.pending);
    // The refused call must leave the first request alone: its answer still arrives below, and the
    // relay counts one request.
    EXPECT_FALSE(submit_auth_form(form)) << "a second submit while one is out";
    EXPECT_EQ(answer(form), (AuthFormOutcome{AuthFormOutcome::Kind::SignedIn, "ada@b.c"}));
    EXPECT_EQ(form.email, "  ada@b.c ") << "the field keeps what was typed";
    EXPECT_TRUE(form.password.empty());
    ASSERT_EQ(relay.requests_to("/v1/auth/signin").size(), 1u);
    // Compared as text, so key order and spacing matter too. The marketing choice is sent on
    // sign-in as well, here with the form's default.
    EXPECT_EQ(relay.requests_to("/v1/auth/signin")[0].body,
              R"({"email":"ada@b.c","marketing_opt_in":false,"password":"   "})");
}

TEST_F(AuthFormRelay, RefusalKeepsTheFieldsForARetryAndCreateModeSignsUp) {
    // Only the sign-up path is scripted, so this message in form.error also shows that create_mode
    // chose the path. The password survives a refusal, while a success clears it.
    relay.on("POST", "/v1/auth/signup", {.status = 409, .body = R"({"message":"That e-mail already has an account."})"});
    AuthForm form;
    form.email = "ada@b.c";
    form.password = "pw";
    form.create_mode = true;
    form.marketing_opt_in = true;
    ASSERT_TRUE(submit_auth_form(form));
    EXPECT_EQ(answer(form), AuthFormOutcome{});
    EXPECT_EQ(form.error, "That e-mail already has an account.");
    EXPECT_EQ(form.email, "ada@b.c");
    EXPECT_EQ(form.password, "pw");
    EXPECT_EQ(relay.requests_to("/v1/auth/signup").at(0).body,
              R"({"email":"ada@b.c","marketing_opt_in":true,"password":"pw"})");
}

TEST_F(AuthFormRelay, ProvidersAreAskedForOncePerForm) {
    // The 7 is not a string and is skipped; the names around it keep their order.
    relay.on("GET", "/v1/auth/providers", {.body = R"({"providers":["google",7,"okta"]})"});
    AuthForm form;
    request_auth_providers(form);
    // The form holds providers_rx while the request is out and drops it once the answer is taken,
    // which ends the wait.
    ASSERT_TRUE(wait_until([&] {
        take_auth_providers(form);
        return !form.providers_rx;
    }));
    EXPECT_EQ(form.providers, (std::vector<std::string>{"google", "okta"}));
    request_auth_providers(form);
    EXPECT_FALSE(form.providers_rx);
    EXPECT_EQ(relay.requests_to("/v1/auth/providers").size(), 1u);
}

TEST_F(AuthFormRelay, ASecondBrowserStartCancelsTheFirst) {
    relay.on("POST", "/v1/device/start",
             {.body = R"({"user_code":"WXYZ2345","device_token":"dt","activate_url":"","expires_in":120})"});
    // A pending answer does not finish the sign-in, so the second run is still going when it is
    // cancelled at the end.
    relay.on("POST", "/v1/device/poll", {.body = R"({"status":"pending"})"});
    AuthForm form;
    form.error = "old";
    const platform::SteadyTime now = std::chrono::steady_clock::now();
    start_browser_sign_in(form, now);
    ASSERT_TRUE(form.device);
    EXPECT_FALSE(form.error);
    EXPECT_EQ(form.device->deadline, now + 600s) << "until the relay says how long the code lives";
    // Copied before the second start, which replaces form.device and with it the form's hold on
    // this flag.
    const std::shared_ptr<std::atomic<bool>> first = form.device->cancel;
    start_browser_sign_in(form, now);
    EXPECT_TRUE(first->load());
    ASSERT_TRUE(form.device);
    EXPECT_FALSE(form.device->cancel->load());
    // The code comes from a worker, so it has to be waited for. Every poll passes the same now,
    // which makes the deadline exactly now + 120s however long the wait took.
    ASSERT_TRUE(wait_until([&] {
        (void)take_device_events(form, now);
        return form.device && form.device->code;
    }));
    EXPECT_EQ(display_user_code(form.device->code->user_code), "WXYZ-2345");
    EXPECT_EQ(form.device->deadline, now + 120s);
    cancel_device_sign_in(form);
    EXPECT_FALSE(form.device);
}

TEST_F(AuthFormRelay, ActivationPageOpensOnlyOverHttpsOrALoopbackRelay) {
    const agent::relay::DeviceCode https{.user_code = "c", .device_token = "t", .activate_url = "https://qov.dev/activate"};
    const agent::relay::DeviceCode http{.user_code = "c", .device_token = "t", .activate_url = "http://qov.dev/activate"};
    const agent::relay::DeviceCode script{.user_code = "c", .device_token = "t", .activate_url = "javascript:alert(1)"};
    const agent::relay::DeviceCode file{.user_code = "c", .device_token = "t", .activate_url = "file:///etc/passwd"};
    EXPECT_TRUE(reopen_activation_page(https));
    EXPECT_TRUE(reopen_activation_page(http)) << "the test relay is on loopback";
    EXPECT_FALSE(reopen_activation_page(script));
    EXPECT_FALSE(reopen_activation_page(file));
    EXPECT_FALSE(reopen_activation_page(agent::relay::DeviceCode{}));
    // The relay address is looked up at each call, so changing the variable here alters the
    // verdict on the http page without a new form or relay.
    env.set("QOV_RELAY_URL", "https://relay.example");
    EXPECT_TRUE(reopen_activation_page(https));
    EXPECT_FALSE(reopen_activation_page(http)) << "plain http from a remote relay is only shown";
}

TEST_F(AuthFormRelay, ForgotPasswordSaysWhereItWent) {
    AuthForm form;
    form.error = "old";
    open_password_reset(form);
    EXPECT_FALSE(form.error);
    EXPECT_EQ(form.info, "Opened qov.dev/forgot in your browser — enter your email there.");

    // No opener to start at all.
    env.unset("QOV_DISABLE_EXTERNAL_OPEN");
    // With the switch above unset an opener is really looked for, and a PATH naming only an empty
    // folder offers none.
    env.set("PATH", (temp.path() / "empty").string());
    std::filesystem::create_directories(temp.path() / "empty");
    open_password_reset(form);
    EXPECT_FALSE(form.info);
    ASSERT_TRUE(form.error);
    // The reason in the parentheses depends on the system, so only the text around it is compared.
    EXPECT_TRUE(form.error->starts_with("Couldn't open your browser (")) << *form.error;
    EXPECT_TRUE(form.error->ends_with(") — go to https://qov.dev/forgot")) << *form.error;
}

} // namespace
} // namespace qov::settings

/*
 * Drives the sign-in card through headless frames against a scripted relay, then checks the app
 * state, the requests the relay saw and the laid-out areas. Most tests share a fixture that opens
 * the card and waits for the provider buttons; a test then scripts the reply it needs, types or
 * clicks, and draws frames until the state changes. A reply marked held stays out until it is
 * released, which lets a test act while the request is in flight. The narrow-window and
 * settings-page tests build their own window or context, and the device panel's line is checked as
 * a plain function.
 */
#include "app/src/app/account_view/sign_in_card.hpp"
#include "app/src/app/account_view/device_panel.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "imgui_internal.h"
#include "tests/app/frame/account_window.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

using test::AccountWindow;

// The card's scroll area, where the form's widgets live.
ImGuiWindow* form_window() {
    // ImGui finds a window by name only once it has been created, so the result is null until the
    // card has been drawn.
    ImGuiWindow* card = ImGui::FindWindowByName("auth_card");
    if (!card) return nullptr;
    char name[256];
    // ImGui names a child window after its parent, its label and its ID in eight hex digits. The
    // ID is hashed from the card's own seed, so the card has to be found first.
    std::snprintf(name, sizeof name, "%s/%s_%08X", card->Name, "auth_form_scroll", card->GetID("auth_form_scroll"));
    return ImGui::FindWindowByName(name);
}

class SignInCard : public AccountWindow {
protected:
    SignInCard() {
        // The reply is scripted before the card opens, because the frames drawn next ask for the
        // provider list.
        relay.on("GET", "/v1/auth/providers", {.body = R"({"providers":["google"]})"});
        settings::open_auth_card(w.app.sign_in);
        w.frames(3);
        // A user types into the card once it stands complete: the provider
        // buttons arriving mid-typing move the fields.
        EXPECT_TRUE(frames_until([&] { return !w.app.sign_in.providers.empty(); }));
    }
    // Where the button of `label` is, found the way a user does: by moving
    // the pointer down the column at `x` until it is over it.
    std::optional<ImVec2> find_button(const char* label, float x) {
        ImGuiWindow* form = form_window();
        if (!form) return std::nullopt;
        // The hash matches only a button submitted directly in the form's window under this exact
        // label, including the part after ## that is not shown.
        const ImGuiID id = form->GetID(label);
        // Steps of 6 pixels cannot jump over a button taller than that. Only the visible height is
        // searched, so a button scrolled out of view is not found.
        for (float y = form->Pos.y; y < form->Pos.y + form->Size.y; y += 6) {
            w.ui.mouse_move(ImVec2(x, y));
            w.frame();
            // Hovering is worked out while a frame is drawn, hence one frame per step. On success
            // the pointer is left resting on the button.
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
        return std::nullopt;
    }
    // Types without clicking first, so it counts on the email field having the keyboard focus when
    // the card opens. The frames in between let a field take its text before Tab moves on.
    void type_credentials(const char* email, const char* password) {
        w.ui.type_text(email);
        w.frame();
        w.press(ui::kNoModifiers, ImGuiKey_Tab);
        w.ui.type_text(password);
        w.frame();
    }
};

TEST_F(SignInCard, EnterSignsInAndTheWindowSaysWho) {
    relay.on("POST", "/v1/auth/signin", {.lines = {{.text = R"({"token":"tok-1"})", .held = true}}});
    // The fixture's constructor can only record a failed wait, since gtest's ASSERT macros need a
    // function they can return from. This one stops the test.
    ASSERT_TRUE(frames_until([&] { return !w.app.sign_in.providers.empty(); }));
    // The spaces around the address must be gone from both the request body and the toast below.
    type_credentials(" ada@b.c ", "pw");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_TRUE(w.app.sign_in.busy);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);  // while the first is out
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // does not dismiss a request in flight
    EXPECT_TRUE(w.app.sign_in.visible);
    relay.release();
    ASSERT_TRUE(frames_until([&] { return !w.app.sign_in.visible; }));
    // The second Enter must not have sent anything, so one request is on record.
    EXPECT_EQ(relay.requests_to("/v1/auth/signin").size(), 1u);
    // The body is compared as text, so key order and the absence of further fields are pinned too.
    EXPECT_EQ(relay.requests_to("/v1/auth/signin")[0].body,
              R"({"email":"ada@b.c","marketing_opt_in":false,"password":"pw"})");
    EXPECT_EQ(w.app.status.toast_text, "Signed in as ada@b.c");
    EXPECT_TRUE(w.app.sign_in.password.empty());
    EXPECT_EQ(agent::relay::account_initials(), "A");
    EXPECT_EQ(w.pane().prompt, "") << "keys meant for the card reached the prompt";
}

TEST_F(SignInCard, ASignInEndingInTheFrameTheBackdropIsClickedStillCounts) {
    // Held until the pointer is down, however slow the Enter's frames.
    relay.on("POST", "/v1/auth/signin", {.lines = {{.text = R"({"token":"tok-2"})", .held = true}}});
    type_credentials("ada@b.c", "pw");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.app.sign_in.busy);
    // With the window 680 high, y = 676 is 4 pixels above its lower edge.
    w.ui.mouse_move(ImVec2(4, 676));  // the backdrop, below the card
    w.frame();
    // Press and release are split over separate frames, so the click is still half done when the
    // answer comes in.
    w.ui.mouse_button(ui::Press::Down);
    w.frame();
    relay.release();
    // The answer arrives while no frame is drawn; the release then meets it.
    for (auto until = std::chrono::steady_clock::now() + 30s; !agent::relay::is_signed_in();) {
        // Ends the test after 30 seconds instead of letting the loop spin for good when the
        // sign-in fails.
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the sign-in never finished";
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(200ms);  // from storing the session to sending the result
    w.ui.mouse_button(ui::Press::Up);
    // This single frame meets both the waiting result and the click that closes the card, and the
    // result has to win.
    w.frame();
    EXPECT_FALSE(w.app.sign_in.visible);
    EXPECT_EQ(w.app.status.toast_text, "Signed in as ada@b.c") << "the result was dropped with the card";
}

TEST_F(SignInCard, CancelClosesTheCardWhileBusy) {
    relay.on("POST", "/v1/auth/signin", {.lines = {{.text = R"({"token":"late"})", .held = true}}});
    type_credentials("ada@b.c", "pw");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.app.sign_in.busy);
    const settings::AuthCardPlacement p = settings::auth_card_placement(0, 0, 1000, 680);
    // The offsets add up to 227 pixels from the card's left edge, an x inside the button to the
    // right of the primary one.
    const std::optional<ImVec2> cancel = find_button("Cancel", p.left + 24 + 150 + 8 + 45);
    ASSERT_TRUE(cancel) << "no Cancel button beside the primary one";
    w.click(*cancel);
    EXPECT_FALSE(w.app.sign_in.visible);
    EXPECT_FALSE(w.app.sign_in.busy);
    EXPECT_TRUE(w.app.sign_in.password.empty());
    relay.release();
    // The dropped request's answer is shown nowhere.
    EXPECT_FALSE(frames_until([&] { return w.app.status.toast_text.has_value(); }, 2500ms));
}

TEST_F(SignInCard, EscapeDismissesAndReopeningKeepsOnlyTheEmail) {
    type_credentials("ada@b.c", "secret");
    // Without this check the empty password at the end could simply mean that nothing was ever
    // typed.
    ASSERT_EQ(w.app.sign_in.password, "secret");
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.sign_in.visible);
    EXPECT_EQ(w.app.sign_in.email, "ada@b.c") << "Escape undid the typing in the field";
    settings::open_auth_card(w.app.sign_in);
    w.frames(2);
    EXPECT_TRUE(w.app.sign_in.visible);
    EXPECT_EQ(w.app.sign_in.email, "ada@b.c");
    EXPECT_TRUE(w.app.sign_in.password.empty());
}

TEST_F(SignInCard, ProviderButtonShowsTheCodeAndEscapeClosesTheWholeCard) {
    relay.on("POST", "/v1/device/start",
             {.body = R"({"user_code":"ABCDEFGH","device_token":"dt","activate_url":"https://qov.dev/a","expires_in":5})"});
    // A pending answer keeps the run open until Escape ends it.
    relay.on("POST", "/v1/device/poll", {.body = R"({"status":"pending"})"});
    ASSERT_TRUE(frames_until([&] { return !w.app.sign_in.providers.empty(); }));
    const settings::AuthCardPlacement p = settings::auth_card_placement(0, 0, 1000, 680);
    const std::optional<ImVec2> google = find_button("Continue with Google##provider_google", p.left + 60);
    ASSERT_TRUE(google);
    w.click(*google);
    ASSERT_TRUE(w.app.sign_in.device);
    // The click creates the device state at once, but the code is filled in later, when the
    // relay's reply has come through.
    ASSERT_TRUE(frames_until([&] { return w.app.sign_in.device && w.app.sign_in.device->code; }));
    EXPECT_EQ(w.app.sign_in.device->code->user_code, "ABCDEFGH");
    ASSERT_TRUE(w.ui.repaint_wait()) << "the countdown stands still while the run waits";
    EXPECT_LE(*w.ui.repaint_wait(), 250ms);
    // Escape resets the device state, so the test keeps its own share of the flag to see that the
    // run was told to stop.
    const std::shared_ptr<std::atomic<bool>> cancel = w.app.sign_in.device->cancel;
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.sign_in.visible);
    EXPECT_FALSE(w.app.sign_in.device);
    EXPECT_TRUE(cancel->load());
}

TEST(DevicePanel, TheLineNamesTheAddressOpenedOrSaysItWasNot) {
    agent::relay::DeviceCode code{.user_code = "U", .activate_url = "http://127.0.0.1:8080/activate"};
    code.page_opened = true;
    EXPECT_EQ(device_panel_line(code), "We opened http://127.0.0.1:8080/activate in your browser — confirm this code there.");
    code.page_opened = false;
    EXPECT_EQ(device_panel_line(code),
              "Your browser was not opened — go to http://127.0.0.1:8080/activate and confirm this code there.");
    code.activate_url.clear();
    // From here on only the claim of an opened page is ruled out; the exact wording is left free.
    EXPECT_EQ(device_panel_line(code).find("We opened"), std::string::npos);
    EXPECT_EQ(device_panel_line(std::nullopt).find("We opened"), std::string::npos) << "nothing is open before the code";
}

TEST_F(SignInCard, ASecondOpeningCancelsTheBrowserSignIn) {
    relay.on("POST", "/v1/device/start", {.body = R"({"user_code":"ABCDEFGH","device_token":"dt"})"});
    relay.on("POST", "/v1/device/poll", {.body = R"({"status":"pending"})"});
    settings::start_browser_sign_in(w.app.sign_in, std::chrono::steady_clock::now());
    const std::shared_ptr<std::atomic<bool>> first = w.app.sign_in.device->cancel;
    w.frames(2);
    // A pane asks for sign-in while the run waits.
    w.pane().agent = agent::session::new_agent_session("/", std::nullopt, w.pane().id);
    // The next frames turn this flag into a fresh opening of the card, which must cancel the
    // earlier run and drop its state.
    w.pane().agent->signin_requested = true;
    w.frames(2);
    EXPECT_TRUE(w.app.sign_in.visible);
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(w.app.sign_in.device);
}

TEST_F(SignInCard, PlacementFollowsTheWindow) {
    const ui::Rect card = w.area("auth_card");
    // A window 1000 wide leaves 540 beside the card of 460, and half of that is 270.
    EXPECT_FLOAT_EQ(card.min.x, 270);
    EXPECT_FLOAT_EQ(card.min.y, 150);
    EXPECT_FLOAT_EQ(card.width(), 460);
    const ui::Rect close = w.area("auth_card_close_area");
    EXPECT_FLOAT_EQ(close.min.x, 270 + 460 - 44);
    EXPECT_FLOAT_EQ(close.min.y, 150 + 18);
    w.click(ImVec2(close.min.x + 11, close.min.y + 11));
    EXPECT_FALSE(w.app.sign_in.visible) << "the close button";
}

TEST(SignInCardNarrow, AWindowNarrowerThanTheCardGivesTheWholeWidth) {
    test::Window w(ImVec2(260, 400));
    settings::open_auth_card(w.app.sign_in);
    w.frames(3);
    const ui::Rect card = w.area("auth_card");
    // 260 is less than the usual 460, so the card starts at the left edge and takes the window's
    // width.
    EXPECT_FLOAT_EQ(card.min.x, 0);
    EXPECT_FLOAT_EQ(card.width(), 260);
    w.click(ImVec2(130, 395));  // the backdrop below the card
    EXPECT_FALSE(w.app.sign_in.visible);
}

// The usual window holds the whole form with its providers and a long
// error line; a short one scrolls what does not fit, with the scrollbar
// clear of the close button's cross and the card inside the window.
TEST_F(SignInCard, TheCardStaysInsideTheWindow) {
    w.app.sign_in.error = "Invalid email or password. Check both and try again, or reset your password from the link above.";
    // ImGui lays out scrolling from the content size measured in an earlier frame, so the new
    // error line needs a few frames to settle.
    w.frames(4);
    const ui::Rect card = w.area("auth_card");
    EXPECT_LE(card.max.y, 680);
    ASSERT_TRUE(form_window());
    EXPECT_EQ(form_window()->ScrollMax.y, 0) << "the form scrolls in the usual window";
}

TEST(SignInCardNarrow, AShortWindowScrollsTheFormBesideTheCloseButton) {
    test::Window w(ImVec2(560, 300));
    settings::open_auth_card(w.app.sign_in);
    w.app.sign_in.error = "Invalid email or password. Check both and try again.";
    w.frames(4);
    const ui::Rect card = w.area("auth_card");
    EXPECT_LE(card.max.y, 300) << "the card runs off the window";
    ImGuiWindow* form = form_window();
    ASSERT_TRUE(form);
    // If the form fitted there would be no scrollbar, and the comparisons below would prove
    // nothing.
    ASSERT_GT(form->ScrollMax.y, 0) << "this form should not fit";
    const ui::Rect close = w.area("auth_card_close_area");
    // The cross is taken to reach 4.5 pixels to the right of the middle of its square area.
    const float cross_right = close.min.x + settings::kAuthCloseButtonSize / 2 + 4.5f;
    EXPECT_GE(ImGui::GetWindowScrollbarRect(form, ImGuiAxis_Y).Min.x, cross_right) << "the scrollbar covers the close button";
    EXPECT_LE(form->Pos.x + form->Size.x, card.max.x) << "the scrollbar left the card";
}

// The settings page draws the form inline with Escape left alone.
TEST(SettingsForm, EscapeDoesNothingInline) {
    ui::HeadlessContext ui;
    settings::AuthForm form;
    form.providers_requested = true;  // no relay to ask
    auto [sender, receiver] = platform::make_channel<agent::relay::DeviceSignInEvent>();
    const auto draw = [&](ui::Frame& f) {
        settings::AuthFormOutcome outcome;
        if (f.begin_area(ui::area("settings_page").at(ImVec2(20, 20)).sized(ImVec2(420, 600))))
            outcome = draw_auth_form(f, form, settings::AuthFormHost::SettingsPage);
        // Called whether or not begin_area returned true, so the pair stays balanced.
        f.end_area();
        EXPECT_EQ(outcome.kind, settings::AuthFormOutcome::Kind::Nothing);
    };
    ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, draw);
    // The sender stays in scope and the deadline is 600 seconds off, so neither a closed channel
    // nor expiry can end the run in place of Escape.
    form.device = settings::DeviceSignInState{std::move(receiver), std::nullopt, std::chrono::steady_clock::now() + 600s,
                                    std::make_shared<std::atomic<bool>>(false)};
    ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, draw);
    EXPECT_TRUE(form.device) << "Escape ended the browser sign-in on the settings page";
}

} // namespace
} // namespace qov::app

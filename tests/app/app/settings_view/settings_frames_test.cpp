// tests/app/app/settings_view/settings_frames_test.cpp
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/src/agent/relay/session.hpp"
#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/settings/settings_window.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/app/frame/account_window.hpp"
#include "tests/app/frame/agent_window.hpp"
#include "imgui_internal.h"

namespace qov::app {
namespace {

namespace fs = std::filesystem;
using test::Window;

// A file that cannot be opened reads as empty text, so a check for its content fails with nothing
// to print rather than throwing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the page's widgets stand in a 1000-point window: the column starts
// 28 points right of the sidebar's line, and its controls end at its right.
struct Geometry {
    // Members are initialised in the order they are declared, so column_right must stay below
    // column_left. The left edge comes to 264 points.
    float top = kTitleBarHeight;
    float column_left = 236 + 28;
    float column_right = column_left + settings::settings_column_width(1000 - 236);
};

// Clicks down a column of points until `done` holds; the y that did it.
std::optional<float> click_down(Window& w, float x, float from, float to, const std::function<bool()>& done) {
    // Each miss is a real click, so the column must be chosen to cross nothing else that reacts to
    // one. The step of 3 points has to stay smaller than the control sought; `to` itself is not
    // clicked.
    for (float y = from; y < to; y += 3) {
        w.click(ImVec2(x, y));
        if (done()) return y;
    }
    return std::nullopt;
}

TEST(SettingsWindowFrames, TheAccountMenuAndTheApprovalLinkOpenItOnTheirPages) {
    test::AgentWindow w;
    apply_account_menu_action(w.app, AccountMenuAction{AccountMenuAction::Kind::Settings});
    ASSERT_TRUE(w.app.settings_window);
    EXPECT_EQ(w.app.settings_window->page, settings::SettingsPage::Account);
    // Changes the page and the search so that opening again can be seen to replace both.
    w.app.settings_window->page = settings::SettingsPage::SSH;
    w.app.settings_window->search = "ssh";
    apply_account_menu_action(w.app, AccountMenuAction{AccountMenuAction::Kind::Settings});
    EXPECT_EQ(w.app.settings_window->page, settings::SettingsPage::Account) << "opening again starts afresh";
    EXPECT_EQ(w.app.settings_window->search, "");

    w.app.settings_window.reset();
    // Sets the request flag in the agent's session; the frames that follow have to act on it and
    // open the window.
    w.session().open_permissions_requested = true;
    w.frames(2);
    ASSERT_TRUE(w.app.settings_window) << "the approval card's link was dropped";
    EXPECT_EQ(w.app.settings_window->page, settings::SettingsPage::Profiles);
}

TEST(SettingsWindowFrames, OneSwitchFlipIsSavedOnceInItsFrame) {
    Window w;
    const fs::path file = core::settings_path();
    // With the file gone and the snapshot reset, the file's appearance marks the first write, and
    // the settings start from their defaults.
    fs::remove(file);
    core::reset_settings_snapshot();
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::SSH);
    w.frames(4);
    EXPECT_FALSE(fs::exists(file)) << "opening the window wrote the settings";

    const Geometry g;
    // The search stops at the first click that writes the file, so the switch is flipped once;
    // another click would turn it back.
    const std::optional<float> y = click_down(w, g.column_right - 17, g.top + 26, g.top + 160, [&] { return fs::exists(file); });
    ASSERT_TRUE(y) << "no switch on the SSH page";
    EXPECT_NE(read_file(file).find("\"ssh_qovt\": false"), std::string::npos) << read_file(file);
    EXPECT_FALSE(core::current_settings()->ssh_qovt) << "the snapshot did not follow";
    // The write time tells a second write apart even if it would store the same text.
    const fs::file_time_type written = fs::last_write_time(file);
    w.frames(6);
    EXPECT_EQ(fs::last_write_time(file), written) << "frames without a change wrote again";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.settings_window) << "Escape left the window open";
}

TEST(SettingsWindowFrames, ANumberFieldKeepsWhatIsTypedUntilItIsLeft) {
    Window w;
    core::reset_settings_snapshot();
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Features);
    w.frames(3);
    const Geometry g;
    const std::optional<float> y = click_down(w, g.column_right - 35, g.top + 60, g.top + 200,
                                              [&] { return w.app.settings_window->max_blocks_field.editing; });
    ASSERT_TRUE(y) << "no number field on the Features page";
    // Selects the old number so that the typing replaces it.
    w.press(ui::kCtrl, ImGuiKey_A);
    // Typed one character per frame, so the field is handled at "3" and "30", both below the
    // minimum of 100. If the clamped value were written back into the text, the next digit would
    // be added to "100" and not to what was typed.
    w.type_per_frame("300");
    EXPECT_EQ(w.app.settings_window->settings.max_blocks, 300u) << "typing 3, 0, 0 ended clamped";
    EXPECT_EQ(core::current_settings()->max_blocks, 300u);
    EXPECT_EQ(w.app.settings_window->max_blocks_field.text, "300");
    w.press(ui::kCtrl, ImGuiKey_A);
    w.type_per_frame("2");
    // 2 is raised to 100 in the settings while the field still reads "2".
    EXPECT_EQ(w.app.settings_window->settings.max_blocks, 100u) << "stored clamped at once";
    EXPECT_EQ(w.app.settings_window->max_blocks_field.text, "2") << "the typed text is kept while typing";
    // A click on another part of the page takes the focus away, which ends the editing.
    w.click(ImVec2(g.column_left + 10, 600));
    w.frames(2);
    EXPECT_EQ(w.app.settings_window->max_blocks_field.text, "100") << "the stored value shows once the field is left";
}

TEST(SettingsWindowFrames, EscapeInTheSearchFieldClosesTheWindow) {
    Window w;
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::About);
    w.frames(3);
    // The search field is in the sidebar, at 72 points from the left and 44 below the title bar.
    w.click(ImVec2(10 + 14 + 8 + 40, kTitleBarHeight + 36 + 8));
    w.type_per_frame("zoom");
    ASSERT_TRUE(w.app.settings_window);
    EXPECT_EQ(w.app.settings_window->search, "zoom");
    EXPECT_EQ(w.app.settings_window->page, settings::SettingsPage::About) << "a search that hides the page keeps it";
    // One press has to do, although the text field has the focus and could use the key for itself.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.settings_window);
}

// Keys typed over the settings window never reach the panes it covers.
TEST(SettingsWindowFrames, PaneShortcutsDoNotActBehindTheWindow) {
    Window w;
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::About);
    w.frames(3);
    // Taken before the keys are pressed. The pane count is checked as well, since a tab opened and
    // then closed would leave this number as it was.
    const std::size_t tabs = w.app.ws.tabs.size();
    w.press(ui::kCtrl, ImGuiKey_T);
    w.press(ui::kCtrl, ImGuiKey_W);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    EXPECT_EQ(w.app.ws.tabs.size(), tabs);
    ASSERT_FALSE(w.app.ws.tabs.empty());
    EXPECT_EQ(count_panes(w.app.ws.tabs.front().root), 1u) << "no split, and the pane is still there";
    EXPECT_TRUE(w.app.settings_window);
}

TEST(SettingsWindowFrames, TheSettingsFileOpensInTheReviewEditor) {
    Window w;
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Appearance);
    w.frames(3);
    w.click(ImVec2(10 + 100, 680 - 25));  // "</>  Open settings file", anchored above the bottom
    EXPECT_FALSE(w.app.settings_window) << "the window stays open";
    // The editor arrives some frames after the click. The review is tested before its editor is
    // reached through it.
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review && w.app.ws.review->editor; }))
        << "no editor outside a repository";
    EXPECT_EQ(w.app.ws.review->editor->path, core::settings_path());
    EXPECT_TRUE(fs::exists(core::settings_path())) << "a missing file is written first";
}

class SettingsAccount : public test::AccountWindow {
protected:
    // The outcome line of one resend, as the Account page takes it each frame.
    std::optional<std::string> resend_once(settings::SettingsWindow& window) {
        // The window passed in need not be the app's own. The frames drawn meanwhile give the
        // worker time, and take_resend_outcome is what collects its answer; it returns true as
        // long as there is none.
        settings::start_resend_verification(window);
        EXPECT_TRUE(frames_until([&] { return !settings::take_resend_outcome(window); })) << "the resend never answered";
        return window.resend_status;
    }
};

TEST_F(SettingsAccount, ResendShowsTheRelaysWordsOrItsOwn) {
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    // A window of the test's own, so the page drawn by the app cannot take the outcome first.
    settings::SettingsWindow window = settings::new_settings_window(settings::SettingsPage::Account);
    // The relay's message is shown word for word, even when it is empty. The fixed texts are for
    // success and for an answer without a readable message.
    const std::pair<qov::test::ScriptedReply, std::string> kCases[] = {
        {{.status = 204}, "Sent — check your inbox."},
        {{.status = 429, .body = R"({"message":"Try again in a minute."})"}, "Try again in a minute."},
        {{.status = 400, .body = R"({"message":""})"}, ""},
        {{.status = 500, .body = "<html>oops</html>", .content_type = "text/html"}, "Couldn't resend the verification email."},
    };
    for (const auto& [reply, line] : kCases) {
        relay.on("POST", "/v1/auth/resend-verification", reply);
        EXPECT_EQ(resend_once(window), line) << reply.status;
    }
    EXPECT_EQ(relay.requests_to("/v1/auth/resend-verification").back().header("authorization"), "Bearer tok");
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");
    EXPECT_EQ(resend_once(window), "Couldn't reach the Qov relay.");
}

TEST_F(SettingsAccount, ProfileSaveSendsTheTrimmedFormAndRefillsFromTheNewRecord) {
    relay.on("GET", "/v1/me", {.body = R"({"email":"ada@b.c","first_name":"Ada","last_name":"Byron","timezone":"UTC"})"});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Profile);
    settings::SettingsWindow& window = *w.app.settings_window;
    ASSERT_TRUE(frames_until([&] { return window.profile_loaded; })) << "the form was never filled";
    EXPECT_EQ(window.profile_last_name, "Byron");
    // A form just filled equals its record, so there is nothing to save yet.
    EXPECT_FALSE(settings::profile_dirty(window));

    window.profile_last_name = " Lovelace ";
    window.profile_display_name = "Countess";
    ASSERT_TRUE(settings::profile_dirty(window));
    // The answer to the PATCH carries no record, so the new values can come only from the GET that
    // follows it.
    relay.on("PATCH", "/v1/me", {.status = 200, .body = "{}"});
    relay.on("GET", "/v1/me",
             {.body = R"({"email":"ada@b.c","first_name":"Ada","last_name":"Lovelace","display_name":"Countess of L.","timezone":"UTC"})"});
    settings::start_profile_save(window);
    ASSERT_TRUE(frames_until([&] { return window.profile_status.has_value() && window.profile_loaded; }));
    EXPECT_EQ(*window.profile_status, "Saved");
    // The first fetch, the PATCH and the fetch after it share this path.
    EXPECT_EQ(relay.requests_to("/v1/me").size() >= 3, true);
    bool patched = false;
    for (const auto& request : relay.requests_to("/v1/me"))
        if (request.method == "PATCH") {
            patched = true;
            // The last name is sent without its spaces. The comparison is of exact text, so the
            // order of the fields matters too.
            EXPECT_EQ(request.body, R"({"display_name":"Countess","first_name":"Ada","last_name":"Lovelace","timezone":"UTC"})");
        }
    EXPECT_TRUE(patched);
    // The scripted record has a longer name than the one sent, which tells a refill from a form
    // that was merely left alone.
    EXPECT_EQ(window.profile_display_name, "Countess of L.") << "not refilled from the record fetched after the save";

    const std::pair<qov::test::ScriptedReply, std::string> kFailures[] = {
        {{.status = 404, .body = R"({"message":"No such account"})"}, "No such account"},
        {{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"}, "save failed (502)"},
    };
    for (const auto& [reply, line] : kFailures) {
        relay.on("PATCH", "/v1/me", reply);
        // Makes the form differ from its record, whose first name is "Ada", so that there is
        // something to save.
        window.profile_first_name = "Augusta";
        settings::start_profile_save(window);
        // A status may be left from the round before, so the wait also needs the save's receiver
        // to be gone.
        ASSERT_TRUE(frames_until([&] { return !window.profile_save_rx && window.profile_status; }));
        EXPECT_EQ(*window.profile_status, line);
        EXPECT_EQ(window.profile_first_name, "Augusta") << "a failed save keeps what was typed";
    }
}

TEST_F(SettingsAccount, APasswordChangeSaysHowManyDevicesItSignedOutAndWipesTheFields) {
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    relay.on("POST", "/v1/auth/change-password", {.body = R"({"revoked":1})"});
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Security);
    settings::SettingsWindow& window = *w.app.settings_window;
    window.pw_current.text = "old secret";
    // The quotes check that the password is escaped in the JSON body, which is compared below.
    window.pw_new.text = window.pw_confirm.text = "new \"secret\"";
    settings::start_password_change(window);
    ASSERT_TRUE(frames_until([&] { return window.pw_status.has_value(); }));
    EXPECT_EQ(*window.pw_status, "Password changed — signed out 1 other device(s).");
    // Success empties all three fields, so the old and new passwords do not stay in the window's
    // state.
    EXPECT_TRUE(window.pw_current.text.empty() && window.pw_new.text.empty() && window.pw_confirm.text.empty());
    const auto sent = relay.requests_to("/v1/auth/change-password");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"current":"old secret","new":"new \"secret\""})");

    relay.on("POST", "/v1/auth/change-password", {.status = 401, .body = R"({"error":"wrong_current"})"});
    window.pw_current.text = "wrong";
    window.pw_new.text = window.pw_confirm.text = "abcdefgh";
    settings::start_password_change(window);
    // The message of the successful change may still be there, so the end of the request is part
    // of the condition.
    ASSERT_TRUE(frames_until([&] { return !window.pw_rx && window.pw_status; }));
    // The relay sends only the code "wrong_current"; the sentence is the app's own.
    EXPECT_EQ(*window.pw_status, "Current password is incorrect.");
    EXPECT_EQ(window.pw_current.text, "wrong") << "a failure keeps what was typed";
}

// The Account card's e-mail field, found as a user finds it: the pointer
// moved down the card until it is over the field.
std::optional<ImVec2> find_sign_in_email(Window& w) {
    ImGuiWindow* form = nullptr;
    // Found by part of its name, because Dear ImGui builds a child window's full name from its
    // parent's and more. If several match, the last one counts.
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).find("settings_sign_in") != std::string_view::npos) form = window;
    if (!form) return std::nullopt;
    // The id is hashed from the label and the window's id stack, so the label must be the same
    // text that the form gives its field.
    const ImGuiID id = form->GetID("##auth_email");
    const float x = form->Pos.x + 40;
    for (float y = form->Pos.y; y < form->Pos.y + form->Size.y; y += 4) {
        w.ui.mouse_move(ImVec2(x, y));
        // The hovered id is worked out while a frame is drawn, so each move needs a frame before
        // it is read.
        w.frame();
        if (GImGui->HoveredId == id) return ImVec2(x, y);
    }
    return std::nullopt;
}

// A sign-in or sign-out made elsewhere leaves the card as new: what a failed
// attempt typed and was told, and an attempt still out, go with the account.
TEST_F(SettingsAccount, TheCardForgetsItsAttemptsWhenTheAccountChangesElsewhere) {
    // The first attempt is answered at once, the second after 3 seconds, which leaves it
    // unanswered while the account changes below.
    relay.on_sequence("POST", "/v1/auth/signin",
                      {{.status = 401, .body = R"({"message":"Wrong email or password."})"},
                       {.status = 401, .lines = {{R"({"message":"late"})", std::chrono::milliseconds(3000)}}}});
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Account);
    w.frames(3);
    const std::optional<ImVec2> email = find_sign_in_email(w);
    ASSERT_TRUE(email) << "no e-mail field on the signed-out Account page";
    w.click(*email);
    w.ui.type_text("ada@b.c");
    w.frame();
    // Tab moves from the e-mail field to the password field, and Enter there submits the form.
    w.press(ui::kNoModifiers, ImGuiKey_Tab);
    w.ui.type_text("wrong pass");
    w.frame();
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    const settings::AuthForm& form = w.app.settings_window->sign_in_form;
    ASSERT_TRUE(frames_until([&] { return form.error.has_value(); }));
    EXPECT_EQ(*form.error, "Wrong email or password.");
    EXPECT_EQ(form.password, "wrong pass") << "a failed attempt keeps the password for another try";
    w.click(*email);
    // The password kept from the first attempt lets Enter submit again without more typing.
    w.press(ui::kNoModifiers, ImGuiKey_Enter);  // a second attempt, still out below
    ASSERT_TRUE(form.busy);

    // The title bar's card signs in, then the account menu signs out.
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    // Storing the account is not all of a sign-in; this call tells the app's state about it, as
    // the title bar's card would.
    on_signed_in(w.app, "ada@b.c");
    w.frames(2);
    sign_out(w.app);
    w.frames(2);
    ASSERT_TRUE(w.app.settings_window);
    const settings::AuthForm& after = w.app.settings_window->sign_in_form;
    EXPECT_EQ(after.email, "");
    EXPECT_EQ(after.password, "");
    // The message is evaluated only if the check fails, and then the error has a value to
    // dereference.
    EXPECT_FALSE(after.error) << *after.error;
    EXPECT_FALSE(after.busy || after.pending || after.device) << "an attempt is still in flight";
    // The dropped attempt's answer never reaches the card.
    EXPECT_FALSE(frames_until([&] { return after.error.has_value() || after.busy; }, std::chrono::milliseconds(3500)));
}

TEST_F(SettingsAccount, SigningOutWhileTheAccountLoadsDropsItsAnswer) {
    // The delay of 800 ms keeps the first fetch open across the sign-out.
    relay.on("GET", "/v1/me", {.lines = {{R"({"email":"ada@b.c","first_name":"Ada"})", std::chrono::milliseconds(800)}}});
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Account);
    w.frames(2);
    ASSERT_TRUE(w.app.settings_window->account_rx) << "the Account page fetched nothing";
    // Later requests are answered at once and with another name, so the record shows which of the
    // two answers the page took.
    relay.on("GET", "/v1/me", {.body = R"({"first_name":"Nobody"})"});
    sign_out(w.app);
    // The old address goes at once, before another frame is drawn.
    EXPECT_FALSE(w.app.settings_window->account_email);
    // Signed out, the page still asks once (without a token); only that
    // answer may be shown.
    ASSERT_TRUE(frames_until([&] { return w.app.settings_window->account_loaded; }));
    ASSERT_TRUE(w.app.settings_window->account);
    EXPECT_EQ(w.app.settings_window->account->first_name, "Nobody") << "the signed-out window kept the old account's record";
    // The old answer comes meanwhile: it must stay unheard in every frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    // The loop runs for 1.2 seconds, longer than the 800 ms the old answer needs, and checks after
    // each frame so that even a brief return of the old record is caught.
    while (std::chrono::steady_clock::now() < until) {
        w.frame();
        ASSERT_EQ(w.app.settings_window->account->first_name, "Nobody");
    }
}

} // namespace
} // namespace qov::app

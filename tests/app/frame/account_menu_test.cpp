/*
 * Checks the account menu by drawing it and clicking at computed places, with a test relay to
 * answer requests. Its rows depend on the session, the cached profile and the update state, so the
 * height of the menu tells which rows are there, and a row's index changes with them. The last
 * test skips the drawing and applies the actions directly to an app.
 */
#include "app/src/app/frame/account_session.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/relay/session.hpp"
#include "tests/app/frame/account_window.hpp"

namespace qov::app {
namespace {

using test::AccountWindow;

// The anchor is the menu's top-left corner, and the sizes must match the menu's real layout: the
// clicks and the expected heights are both computed from them.
constexpr ImVec2 kAnchor{600, 48};
constexpr float kRow = 26, kTop = 8, kSeparator = 11;

// The centre of row `index` counted from the top, with `separators` above it.
ImVec2 row_at(int index, int separators = 0) {
    // Row 0 has its centre at y = 48 + 8 + 13 = 69; row 9 below two separators is at 48 + 8 + 234
    // + 22 + 13 = 325.
    return ImVec2(kAnchor.x + 12 + 60, kAnchor.y + kTop + kRow * index + kSeparator * separators + kRow / 2);
}

class AccountMenu : public AccountWindow {
protected:
    // Opens the menu by its state and draws two frames, so that the rows are laid out before a
    // test measures or clicks them.
    void open_menu() {
        w.app.account_menu = MenuAt{true, {kAnchor.x, kAnchor.y}};
        w.frames(2);
    }
};

// The rows shown, read by the menu's height: every row is 26 high, the
// version line 16, each separator 11, with 8 above and below. Signed out,
// nothing follows the links: no separator ends the menu.
TEST_F(AccountMenu, RowsBySessionAndUpdateState) {
    struct Case {
        const char* name;
        bool signed_in;
        bool display_name;
        update::UpdateStatus update;
        bool last_check;
        float height;
    };
    // The three rows after the first separator are counted apart in each sum. Signed out while
    // checking: 8 + 156 + 11 + 78 + 8 = 261. Signing in adds "Log out" and the separator above it,
    // a display name adds one row, and a finished check with a known time adds the version line.
    const Case cases[] = {
        {"signed out, checking: sign-in row, check and empty row, no log out nor its separator", false, false,
         update::UpdateStatus{update::UpdateStatus::Kind::Checking, "", "", ""}, false, 8 + 6 * kRow + kSeparator + 3 * kRow + 8},
        {"signed in without a name: the e-mail row alone, and log out", true, false,
         update::UpdateStatus{update::UpdateStatus::Kind::UpToDate, "", "", ""}, false, 8 + 7 * kRow + 2 * kSeparator + 3 * kRow + 8},
        {"signed in with a name, up to date with the version line", true, true,
         update::UpdateStatus{update::UpdateStatus::Kind::UpToDate, "", "", ""}, true, 8 + 8 * kRow + 16 + 2 * kSeparator + 3 * kRow + 8},
        {"an update is ready: its row and the line naming it", false, false,
         update::UpdateStatus{update::UpdateStatus::Kind::Available, "0.2.0", "https://qov.dev/download", ""}, false,
         8 + 5 * kRow + 16 + kSeparator + 3 * kRow + 8},
        {"a failed check and its retry", false, false, update::UpdateStatus{update::UpdateStatus::Kind::Failed, "", "", "offline"}, false,
         8 + 6 * kRow + kSeparator + 3 * kRow + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session and the cached profile outlive a turn of the loop, so each case starts
        // signed out.
        agent::relay::relay_sign_out();
        if (c.signed_in) {
            ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
        }
        if (c.display_name) agent::relay::set_cached_profile("Ada Lovelace", "AL");
        w.app.update_status = c.update;
        // Only whether a time is present matters for the height, not its value.
        w.app.last_update_check = c.last_check ? std::optional<double>(0.0) : std::nullopt;
        open_menu();
        const ui::Rect menu = w.area("account_menu");
        EXPECT_NEAR(menu.height(), c.height, 1.0);
        EXPECT_NEAR(menu.width(), 190 + 24, 1.0);
        // Closed and drawn, so that the next case opens a fresh menu instead of measuring this
        // one.
        w.app.account_menu.open = false;
        w.frames(2);
    }
}

TEST_F(AccountMenu, SignedOutTheFirstRowOpensTheSignInCard) {
    open_menu();
    w.click(row_at(0));
    EXPECT_FALSE(w.app.account_menu.open);
    EXPECT_TRUE(w.app.sign_in.visible);
}

TEST_F(AccountMenu, CheckForUpdatesKeepsTheMenuOpenAndShowsTheCheck) {
    int checks = 0;
    // Replaces the real check, so no network is needed, and counts the calls.
    w.app.update_hooks.check = [&checks] {
        ++checks;
        return update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::UpToDate, "", "", ""};
    };
    open_menu();
    w.click(row_at(2));  // signed out: sign-in row, "Qov is up to date", "Check for updates"
    EXPECT_TRUE(w.app.account_menu.open);
    // update_check is set while a check is under way; once it is empty the answer has been taken
    // and the count can be read.
    EXPECT_TRUE(frames_until([&] { return !w.app.update_check; }));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(w.app.update_status.kind, update::UpdateStatus::Kind::UpToDate);
}

// The pointer rests on the sign-in row, so an Escape that also took the row under the pointer
// would open the card.
TEST_F(AccountMenu, EscapeClosesItWithoutAnActionEvenOverARow) {
    open_menu();
    w.ui.mouse_move(row_at(0));
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.account_menu.open);
    EXPECT_FALSE(w.app.sign_in.visible);
}

TEST_F(AccountMenu, LogOutEndsTheSession) {
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    open_menu();
    // The e-mail, "Qov is up to date", "Check for updates", three links, a
    // separator, three more, a separator, "Log out".
    w.click(row_at(9, 2));
    EXPECT_FALSE(w.app.account_menu.open);
    EXPECT_FALSE(agent::relay::is_signed_in());
    ASSERT_EQ(relay.await_requests_to("/v1/auth/signout", 1).size(), 1u);
    // The request must still carry the token, although the session has already ended here; it has
    // to be taken before it is removed.
    EXPECT_EQ(relay.requests_to("/v1/auth/signout")[0].header("authorization"), "Bearer tok");
    w.frame();
    EXPECT_EQ(w.app.status.toast_text, "Signed out — history hidden");
}

TEST_F(AccountMenu, ActionsSetTheirWindowsFlags) {
    struct Case {
        AccountMenuAction action;
        std::function<bool(const App&)> done;
    };
    const Case cases[] = {
        {{AccountMenuAction::Kind::WhatsNew}, [](const App& a) { return a.whats_new_open; }},
        {{AccountMenuAction::Kind::Settings}, [](const App& a) { return a.settings_window && a.settings_window->page == settings::SettingsPage::Account; }},
        {{AccountMenuAction::Kind::KeyboardShortcuts}, [](const App& a) { return a.shortcuts_editor_open; }},
        {{AccountMenuAction::Kind::SignIn}, [](const App& a) { return a.sign_in.visible; }},
    };
    for (const Case& c : cases) {
        // A new app for each case, so a flag set by one action cannot pass for the work of the
        // next.
        App app = create_app(AppEnv{.fake_update = "0.9.0"});
        apply_account_menu_action(app, c.action);
        EXPECT_TRUE(c.done(app)) << static_cast<int>(c.action.kind);
    }
}

} // namespace
} // namespace qov::app

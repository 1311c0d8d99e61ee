/*
 * Checks what signing in and out does to the rest of the app: status texts, profile cache, saved
 * keys, open agent panes and stored conversations. Requests go to a test relay and their answers
 * are taken up while frames are drawn, so the tests draw until a condition holds rather than
 * looking at once. Token, cached profile and current account are held outside the app object,
 * which is why tests set them through free functions and clear the cache to imitate a restart.
 */
#include "app/src/app/frame/account_session.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/tools/memory_jobs.hpp"
#include "app/src/tools/panel_state.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/core/directories.hpp"
#include "tests/app/frame/account_window.hpp"

namespace qov::app {
namespace {

using test::AccountWindow;

class AccountSession : public AccountWindow {
protected:
    // Gives the pane an agent session if it has none. Signing out drops the session, so a test
    // that wants an agent view afterwards has to call this again.
    pane::Pane& agent_pane() {
        pane::Pane& pane = w.pane();
        if (!pane.agent) pane.agent = agent::session::new_agent_session("/", std::nullopt, pane.id);
        return pane;
    }
};

TEST_F(AccountSession, SignedInSaysWhoAndLoadsTheProfile) {
    relay.on("GET", "/v1/me", {.body = R"({"email":"ada@b.c","display_name":"ada lovelace"})"});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    // An empty address gives the short text, and spaces around an address are trimmed before it is
    // shown.
    for (const auto& [email, status] : {std::pair{"", "Signed in"}, {"  ada@b.c ", "Signed in as ada@b.c"}}) {
        // Set again in each turn, as a pane does that waits for a sign-in; on_signed_in has to
        // clear it.
        agent_pane().agent->signin_requested = true;
        on_signed_in(w.app, email);
        EXPECT_EQ(w.app.status.status, status);
        EXPECT_FALSE(agent_pane().agent->signin_requested) << "the agent pane was not told";
    }
    // The initials come from the profile's name and are put in capitals: "ada lovelace" gives AL.
    EXPECT_TRUE(frames_until([] { return agent::relay::account_initials() == "AL"; })) << "the profile never arrived";
    EXPECT_EQ(agent::relay::account_display_name(), "ada lovelace");
}

// on_signed_in is not called here, so only the drawing of the agent view can have asked for the
// profile.
TEST_F(AccountSession, AnAgentViewOnScreenRefreshesTheProfile) {
    relay.on("GET", "/v1/me", {.body = R"({"email":"g@h.i","display_name":"grace hopper"})"});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "g@h.i"));
    agent::relay::clear_account_cache();  // as after a restart
    agent_pane();
    EXPECT_TRUE(frames_until([] { return agent::relay::account_display_name() == std::optional<std::string>("grace hopper"); }))
        << "the profile was never refreshed";
    EXPECT_EQ(agent::relay::account_initials(), "GH");
}

TEST_F(AccountSession, TheTitleBarReadsTheStoredEmailOnceForItsInitials) {
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    agent::relay::clear_account_cache();  // as after a restart, before the profile came
    w.frames(2);
    // With no name known, the first letter of the e-mail serves, as a capital.
    EXPECT_EQ(agent::relay::account_initials(), "A");
    // Changed behind the window's back: the frames go on showing what they read.
    std::ofstream(data_dir() / "auth_email") << "zoe@b.c";
    w.frames(2);
    EXPECT_EQ(agent::relay::account_initials(), "A") << "the e-mail file is read every frame";
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    sign_out(w.app);
    w.frames(1);
    // Signing out must drop the remembered letter too; Q is shown when nobody is signed in.
    EXPECT_EQ(agent::relay::account_initials(), "Q");
}

TEST_F(AccountSession, SignOutRemovesTheSessionAndCountsTheSavedKeys) {
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    // Both keys must land in the file, not in a keyring, for the count of 2 below to hold.
    ASSERT_EQ(agent::relay::save_provider_key("groq", "gsk-1"), agent::relay::KeySource::File);
    ASSERT_EQ(agent::relay::save_provider_key("glm", "glm-2"), agent::relay::KeySource::File);
    // The folder depends on the current account, so it is read before signing out takes the
    // account away.
    const std::filesystem::path account_folder = agent::convo::conversations_dir();
    // This reference must not be used after sign_out, which empties the pane's agent.
    agent::session::AgentSession& session = *agent_pane().agent;
    session.conversation_id = "relay-side-id";
    // Gives the conversation an item, so there is something to save.
    session.items.push_back(records::ChatItem{records::ChatItem::User{"the account's plan"}});
    sign_out(w.app);
    // The keys go on a worker: the keyring may never answer.
    EXPECT_EQ(w.app.status.status, "Signed out — history hidden");
    // The text with the count replaces the first one only when the worker has finished.
    EXPECT_TRUE(frames_until([&] {
        return w.app.status.toast_text == std::optional<std::string>("Signed out — history hidden, 2 saved API key(s) removed");
    }, std::chrono::seconds(30)));
    EXPECT_FALSE(agent::relay::is_signed_in());
    EXPECT_TRUE(agent::relay::saved_provider_keys().empty());
    EXPECT_FALSE(w.pane().agent) << "the old account's conversation stayed open, ready to be sent on";
    // Saves run in the background, so the file can be looked for only after they are done.
    ASSERT_TRUE(agent::session::wait_for_saves(std::chrono::seconds(30)));
    EXPECT_TRUE(std::filesystem::exists(account_folder / "relay-side-id.json")) << "saved to its own account first";
    EXPECT_EQ(agent::convo::current_account_id(), std::nullopt) << "the store works for no account now";
    EXPECT_EQ(relay.await_requests_to("/v1/auth/signout", 1).size(), 1u);
}

// The relay hears of a sign-out through a bare POST, and nothing asks it for
// the profile without a token afterwards, though an agent view is on screen.
TEST_F(AccountSession, SignOutIsABarePostAndNoProfileIsAskedWithoutAToken) {
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    relay.on("GET", "/v1/me", {.body = R"({"email":"ada@b.c","display_name":"ada lovelace"})"});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    agent::relay::clear_account_cache();
    agent_pane();
    // Waits for one request first; otherwise the check of the tokens at the end could pass with no
    // request at all.
    ASSERT_TRUE(frames_until([&] { return !relay.requests_to("/v1/me").empty(); })) << "signed in, the profile is asked";
    sign_out(w.app);
    // Signing out removed the agent session; without a new view on screen no refresh would be
    // tried and the test would prove nothing.
    agent_pane();
    ASSERT_EQ(relay.await_requests_to("/v1/auth/signout", 1).size(), 1u);
    const qov::test::RecordedRequest signout = relay.requests_to("/v1/auth/signout")[0];
    EXPECT_EQ(signout.body, "");
    EXPECT_EQ(signout.header("content-type"), std::nullopt);
    // A refresh would start within these frames: the sign-out cleared its stamp.
    (void)frames_until([] { return false; }, std::chrono::milliseconds(600));
    // A request sent without a token would have no such header and fail the comparison.
    for (const qov::test::RecordedRequest& asked : relay.requests_to("/v1/me"))
        EXPECT_EQ(asked.header("authorization"), std::optional<std::string>("Bearer tok"));
}

// A key from the environment is not a saved one, so the text names no removed keys. The relay
// cannot be reached, and the session must end on this machine all the same.
TEST_F(AccountSession, SignOutWithKeysOnlyInTheEnvironmentOrNoRelay) {
    env.set("GROQ_API_KEY", "from-env");
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");  // nothing listens
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    sign_out(w.app);
    EXPECT_EQ(w.app.status.status, "Signed out — history hidden");
    EXPECT_FALSE(agent::relay::is_signed_in());
}

// A pane cannot open the card or sign out by itself: it sets a flag, and drawing the window's
// frames acts on it.
TEST_F(AccountSession, PanesAskForTheCardAndForSigningOut) {
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    agent_pane().agent->signin_requested = true;
    w.frames(2);
    EXPECT_TRUE(w.app.sign_in.visible);
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    agent_pane().agent->signout_requested = true;
    w.frames(2);
    EXPECT_FALSE(agent::relay::is_signed_in());
    EXPECT_EQ(w.app.status.toast_text, "Signed out — history hidden");
}

// The relay's answer to a delete-all is taken whether the panel shows or
// not, and removes the saved conversations of the account that confirmed,
// never those of another one signed in meanwhile.
TEST_F(AccountSession, DeleteAllEndsWithThePanelClosedForTheAccountThatConfirmed) {
    using namespace std::chrono_literals;
    // Writes a conversation for whichever account is current. The file name is the same for both
    // accounts, so only the folder tells them apart.
    const auto save_one = [] {
        const std::filesystem::path file = agent::convo::conversations_dir() / "c1.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "{}";
        return file;
    };
    // The 300 ms delay leaves time to close the panel and switch the account before the answer
    // arrives.
    relay.on("POST", "/v1/memory/delete", {.lines = {{R"({"deleted":2,"client_action":"delete_conversations"})", 300ms}}});
    for (const bool switch_account : {false, true}) {
        SCOPED_TRACE(switch_account ? "another account signed in meanwhile" : "the same account");
        agent::convo::set_current_account(agent::convo::account_id_from_email("ada@b.c"));
        const std::filesystem::path confirmed = save_one();
        w.app.tools_panel.open = true;
        tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Memory);
        w.frames(2);
        // Called while the first account is still current, since the deletion belongs to the one
        // that confirmed.
        tools::spawn_memory_clear(w.app.tools_panel.memory);  // the dialog's "Delete everything"
        w.app.tools_panel.open = false;
        std::optional<std::filesystem::path> other;
        if (switch_account) {
            agent::convo::set_current_account(agent::convo::account_id_from_email("zoe@b.c"));
            other = save_one();
        }
        // clear_rx is held while the answer is awaited and is emptied when a frame has taken it,
        // here with the panel closed.
        ASSERT_TRUE(frames_until([&] { return !w.app.tools_panel.memory.clear_rx; })) << "the answer was never taken";
        w.frames(1);
        // The confirming account's conversations go by its id, also after a
        // switch (they used to stay); the new account's stay.
        EXPECT_FALSE(std::filesystem::exists(confirmed));
        if (other) {
            EXPECT_TRUE(std::filesystem::exists(*other)) << "the other account's conversation went";
            std::filesystem::remove(*other);
        }
        ASSERT_TRUE(w.app.tools_panel.memory.status.has_value());
        EXPECT_EQ(w.app.tools_panel.memory.status->first, "All notes cleared.");
    }
    // The current account outlives the test, so it is put back to none for the tests that follow.
    agent::convo::set_current_account(std::nullopt);
}

// The password field lost the keys while the request ran; after the error
// a retyped password and Enter reach it again, without a click.
TEST_F(AccountSession, AFailedSignInLeavesTheKeysWithThePassword) {
    relay.on("POST", "/v1/auth/signin", {.status = 401, .body = R"({"error":"invalid_credentials"})"});
    settings::open_auth_card(w.app.sign_in);
    w.frames(3);
    // No click comes first: the opened card must already have the keyboard in its e-mail field,
    // and Tab then moves to the password.
    w.type_per_frame("ada@b.c");
    w.press(ui::kNoModifiers, ImGuiKey_Tab);
    w.frames(2);
    w.type_per_frame("wrong");
    ASSERT_EQ(w.app.sign_in.password, "wrong");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // Waits for both signs, as the error must be there and the form free again before typing makes
    // sense.
    ASSERT_TRUE(frames_until([&] { return !w.app.sign_in.busy && w.app.sign_in.error.has_value(); }));
    w.frames(3);
    w.type_per_frame("again");
    // Only the end is compared, so the test holds whether the new text replaces the old password
    // or is added to it.
    EXPECT_TRUE(w.app.sign_in.password.ends_with("again")) << "typed after the error: " << w.app.sign_in.password;
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // Two requests in all: the refused one and the one sent by the second Enter.
    EXPECT_EQ(relay.await_requests_to("/v1/auth/signin", 2).size(), 2u) << "Enter after the error sent nothing";
}

} // namespace
} // namespace qov::app

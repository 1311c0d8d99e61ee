// tests/app/frame/agent_on_relay_test.cpp
// An agent pane in a whole headless window, its prompts running real turns
// against a relay on loopback with this machine's tools. Apart from the other
// window tests: the relay's client settles its protocols on first use, here
// always with the loopback relay.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/convo_sync.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "app/src/settings/auth_form.hpp"
#include "app/src/app/frame/account_session.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/account_window.hpp"

namespace qov::app {
namespace {

namespace fs = std::filesystem;
using agent::convo::AdoptionOffer;

qov::test::ScriptedReply ndjson(std::vector<std::string> lines) {
    qov::test::ScriptedReply reply;
    reply.content_type = "application/x-ndjson";
    for (std::string& line : lines) reply.lines.push_back({std::move(line)});
    return reply;
}

const std::string kDone = R"({"event":"done","usage":{"prompt_tokens":1,"completion_tokens":1}})";

std::string token(const std::string& text) { return R"({"event":"token","text":")" + text + R"("})"; }

agent::turn::TurnEventReceiver live_turn(agent::turn::TurnRequest request) {
    return agent::turn::start_turn(std::move(request), agent::session::live_turn_services());
}

class AgentOnRelay : public test::AccountWindow {
protected:
    AgentOnRelay() {
        env.set("QOV_DISABLE_CONVO_SYNC", "1");
        w.app.ws.agent_services = turns;
        w.pane().agent_services = turns;
        work = temp.path() / "work";
        fs::create_directories(work);
        w.pane().cwd = work;
        w.pane().agent = agent::session::new_agent_session(work, std::nullopt, w.pane().id, turns);
        w.frames(3);
    }
    ~AgentOnRelay() override { agent::convo::set_current_account(std::nullopt); }
    agent::session::AgentSession& session() { return *w.pane().agent; }
    void send_prompt(const char* text) {
        w.type_per_frame(text);
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_TRUE(frames_until([&] { return w.pane().agent && !w.pane().agent->busy; })) << "the turn never ended";
    }
    // The messages each request to the relay carried, in order.
    std::vector<nlohmann::json> legs() const {
        std::vector<nlohmann::json> messages;
        for (const qov::test::RecordedRequest& request : relay.requests_to("/v1/agent/stream"))
            messages.push_back(nlohmann::json::parse(request.body).at("messages"));
        return messages;
    }
    ImVec2 adoption_button(std::size_t n, const std::vector<std::string>& labels) {
        return test::adoption_card_button(w, n, labels);
    }

    fs::path work;
    // Real turns; and with the relay's health check a new session runs.
    const agent::session::SessionServicesPtr turns =
        std::make_shared<const agent::session::SessionServices>(agent::session::SessionServices{.start_turn = live_turn});
    const agent::session::SessionServicesPtr probing = std::make_shared<const agent::session::SessionServices>(
        agent::session::SessionServices{.probe_relay = [] { return agent::relay::ensure_relay(); }, .start_turn = live_turn});
};

// A new conversation asks for the relay's health once before its first leg,
// whether its prompt comes with it or is typed after the probe answered.
TEST_F(AgentOnRelay, ANewConversationProbesTheRelayOnce) {
    relay.on("POST", "/v1/agent/stream", ndjson({token("Hi."), kDone}));
    for (const bool typed_later : {false, true}) {
        SCOPED_TRACE(typed_later ? "typed after the probe answered" : "sent with the conversation");
        const std::size_t probes = relay.requests_to("/health").size();
        const std::size_t legs_before = legs().size();
        if (typed_later) {
            w.pane().agent = agent::session::new_agent_session(work, std::nullopt, w.pane().id, probing);
            ASSERT_TRUE(frames_until([&] { return session().relay_online == true; }));
            send_prompt("hello");
        } else {
            w.pane().agent = agent::session::new_agent_session(work, std::string("hello"), w.pane().id, probing);
            ASSERT_TRUE(frames_until([&] { return !session().busy; }));
            EXPECT_EQ(session().relay_online, std::optional(true)) << "the answer came: not still \"connecting…\"";
        }
        EXPECT_EQ(legs().size(), legs_before + 1);
        EXPECT_EQ(relay.requests_to("/health").size(), probes + 1);
    }
}

// An idle agent pane sleeps: once the relay probe answered, its frames ask
// for none sooner than a second; a running turn asks for frames until its
// answer shows.
TEST_F(AgentOnRelay, AnIdlePaneAsksForNoFrameAndARunningTurnDoes) {
    using namespace std::chrono_literals;
    qov::test::ScriptedReply answer = ndjson({token("Held."), token(" Let go."), kDone});
    answer.lines[1].held = true;
    relay.on("POST", "/v1/agent/stream", answer);
    w.pane().agent = agent::session::new_agent_session(work, std::nullopt, w.pane().id, probing);
    const auto asks_no_frame_soon = [&] {
        const std::optional<std::chrono::nanoseconds> wait = w.ui.repaint_wait();
        return !wait || *wait >= std::chrono::nanoseconds(1s);
    };
    // At rest for ten frames in a row: the session's background answers (the
    // probe, the memory and conversation lists) each rightly ask for a frame
    // when they arrive, and on a loaded machine they arrive late.
    int quiet_frames = 0;
    ASSERT_TRUE(frames_until([&] {
        quiet_frames = asks_no_frame_soon() ? quiet_frames + 1 : 0;
        return session().relay_online == true && quiet_frames >= 10;
    })) << "the landing page kept asking for frames";
    EXPECT_TRUE(w.shows("forcommands")) << "the idle footer";

    w.type_per_frame("hello");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(frames_until([&] { return w.shows("Held."); })) << "the streamed answer never showed";
    for (int i = 0; i < 3; ++i) {
        w.frame();
        ASSERT_TRUE(session().busy);
        const std::optional<std::chrono::nanoseconds> wait = w.ui.repaint_wait();
        ASSERT_TRUE(wait) << "a running turn asked for no frame";
        EXPECT_LT(*wait, std::chrono::nanoseconds(200ms));
    }
    relay.release();
    ASSERT_TRUE(frames_until([&] { return !session().busy && w.shows("Let go."); })) << "the rest never showed";
    ASSERT_TRUE(frames_until(asks_no_frame_soon)) << "the finished turn kept asking for frames";
}

// ← out of the agent view and Ctrl+Shift+Y back: the same live session goes
// on, so the next leg carries the earlier tool call and its result verbatim.
TEST_F(AgentOnRelay, LeavingAndComingBackContinuesTheLiveSession) {
    std::ofstream(work / "notes.txt") << "ship on friday\n";
    relay.on_sequence("POST", "/v1/agent/stream", {
        ndjson({R"({"event":"tool_calls","calls":[{"id":"c1","name":"read_file","arguments":"{\"path\":\"notes.txt\"}"}]})", kDone}),
        ndjson({token("It says friday."), kDone}),
        ndjson({token("Still friday."), kDone}),
    });
    send_prompt("what do the notes say");

    for (int i = 0; i < 3 && w.pane().agent; ++i) w.press(ui::kNoModifiers, ImGuiKey_Escape);
    ASSERT_FALSE(w.pane().agent) << "Esc left the agent view";
    w.press(ui::kCtrlShift, ImGuiKey_Y);
    w.frames(2);
    ASSERT_TRUE(w.pane().agent) << "Ctrl+Shift+Y came back";
    EXPECT_TRUE(agent::testing::items_of<records::ChatItem::Notice>(session()).empty()) << "rebuilt from disk";

    send_prompt("and now");
    const std::vector<nlohmann::json> sent = legs();
    ASSERT_EQ(sent.size(), 3u);
    // The first turn's last leg, without the round nudge only that leg had.
    nlohmann::json carried = sent[1];
    while (!carried.empty() && carried.back().at("role") == "system") carried.erase(carried.size() - 1);
    const nlohmann::json& next = sent[2];
    ASSERT_EQ(next.size(), carried.size() + 2) << next.dump(1);
    for (std::size_t i = 0; i < carried.size(); ++i) EXPECT_EQ(next[i], carried[i]) << "message " << i;
    EXPECT_EQ(next[carried.size()], (nlohmann::json{{"role", "assistant"}, {"content", "It says friday."}}));
    EXPECT_EQ(next.back().at("content"), "and now");
    std::size_t reminders = 0;
    for (const nlohmann::json& message : next)
        reminders += message.at("content").get<std::string>().find("Working directory for this pane") != std::string::npos;
    EXPECT_EQ(reminders, 1u) << "the working directory told once";
}

// A conversation open in a pane while signed out, then a sign-in: "Keep
// them separate" keeps it where it was saved, also as it goes on, and
// nothing of it is uploaded to the account.
TEST_F(AgentOnRelay, KeepThemSeparateKeepsTheOpenConversationLocal) {
    env.unset("QOV_DISABLE_CONVO_SYNC");
    agent::relay::install_convo_sync([] { return true; });
    relay.on("POST", "/v1/agent/stream", {.status = 401, .body = R"({"message":"sign in to continue"})"});
    send_prompt("plan the release");
    ASSERT_TRUE(session().file_path) << "the signed-out conversation was never saved";
    const fs::path local_file = *session().file_path;
    EXPECT_EQ(local_file.parent_path(), agent::convo::signed_out_conversations_dir());
    w.frames(2);
    ASSERT_TRUE(w.app.sign_in.visible) << "the pane asked for the sign-in card";

    // The sign-in ends as the card ends it: the session is stored and the
    // account known a few frames before the card takes the outcome.
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@example.org"));
    agent::convo::set_current_account(agent::convo::account_id_from_email("ada@example.org"));
    w.frames(3);
    EXPECT_TRUE(fs::exists(local_file)) << "moved before the user was asked";
    settings::close_auth_card(w.app.sign_in);
    on_signed_in(w.app, "ada@example.org");
    ASSERT_TRUE(w.frames_until([&] { return w.app.adoption.has_value(); })) << "the count runs on a worker";
    ASSERT_EQ(w.app.adoption->kind, agent::convo::AdoptionOffer::Kind::MoveIn);
    const std::string move = "Move " + std::to_string(w.app.adoption->count) + " into this account";
    w.click(adoption_button(1, {move, "Keep them separate"}));
    ASSERT_FALSE(w.app.adoption);

    relay.on("POST", "/v1/agent/stream", ndjson({token("Here is the plan."), kDone}));
    session().focus_input = true;
    w.frames(2);
    send_prompt("go on");
    ASSERT_EQ(agent::testing::items_of<records::ChatItem::Assistant>(session()).back().text, "Here is the plan.");
    EXPECT_EQ(session().file_path, local_file);

    // A conversation of the account itself is uploaded: the sync runs.
    agent::session::AgentSession own = agent::session::new_agent_session(work, std::nullopt, 99);
    own.items.push_back(records::ChatItem{records::ChatItem::User{"the account's own"}});
    agent::testing::save_and_wait(own);
    const std::string own_put = "/v1/conversations/" + own.file_path->stem().string();
    EXPECT_EQ(relay.await_requests_to(own_put, 1).size(), 1u);

    ASSERT_TRUE(agent::session::wait_for_saves(std::chrono::seconds(30)));
    for (const qov::test::RecordedRequest& request : relay.requests())
        EXPECT_EQ(request.path.find(local_file.stem().string()), std::string::npos) << request.method << " " << request.path;
    EXPECT_FALSE(fs::exists(agent::convo::conversations_dir() / local_file.filename()));
    const records::SavedConversation saved = agent::convo::load_saved_conversation(local_file).value();
    EXPECT_EQ(saved.owner_uid, "");
    std::vector<std::string> prompts;
    for (const records::ChatItem& item : saved.items)
        if (auto* user = std::get_if<records::ChatItem::User>(&item.value)) prompts.push_back(user->text);
    EXPECT_EQ(prompts, (std::vector<std::string>{"plan the release", "go on"})) << "saved where it was, as it went on";
}

} // namespace
} // namespace qov::app

// tests/app/agent/session/agent_session_test.cpp
#include "app/src/agent/session/agent_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/session_threads.hpp"
#include "app/src/agent/session/system_prompts.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

// Sessions made with settings of our own.
class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        // The base and full-terminal models differ, so a test that reads session.model can tell
        // which of the two defaults was used.
        settings_.default_model_base = "claude-sonnet-4-6";
        settings_.default_model_full_terminal = "gpt-5.4";
        settings_.perm_edits = records::PermissionMode::AgentDecides;
    }
    records::QovSettings settings_;
    // The lambda reads settings_ through this at call time and hands out a fresh copy, so the
    // values SetUp assigns after this member is built still reach the sessions. It holds the
    // fixture's pointer, so the services must not be called once the fixture is gone.
    SessionServicesPtr services_ = std::make_shared<const SessionServices>(
        SessionServices{.settings = [this] { return std::make_shared<const records::QovSettings>(settings_); }});
};

TEST_F(Creation, PlainAgentTakesTheSettingsAndDropsABlankPrompt) {
    AgentSession session = new_agent_session("/work/project", std::string("   \n"), 4, services_);
    EXPECT_EQ(session.title, "New agent conversation");
    EXPECT_FALSE(session.busy);
    EXPECT_TRUE(session.items.empty()) << "a blank first prompt is dropped";
    EXPECT_EQ(session.model, "claude-sonnet-4-6");
    EXPECT_TRUE(session.allow_edits);
    EXPECT_FALSE(session.allow_commands);
    EXPECT_EQ(session.cwd, "/work/project");
    EXPECT_EQ(session.pane_id, 4u);
    ASSERT_EQ(session.history.size(), 1u);
    EXPECT_EQ(session.history[0].role, "system");
    EXPECT_EQ(session.history[0].content, agent_system_prompt("/work/project"));
    EXPECT_EQ(session_mode(session), turn::AgentMode::Normal);
    // The exact creation time is not known here, so anything within the 60 seconds before now is
    // accepted; now is read after the session was made and therefore is the upper bound. The casts
    // keep both comparisons signed.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(static_cast<std::int64_t>(session.created_epoch), now);
    EXPECT_GE(static_cast<std::int64_t>(session.created_epoch), now - 60);
    EXPECT_FALSE(session.relay_probe) << "no probe without the wiring's health check";

    AgentSession asked = new_agent_session("/", std::string("explain ls"), 5, services_);
    EXPECT_EQ(testing::user_prompts(asked), std::vector<std::string>{"explain ls"});
}

TEST_F(Creation, WorkerRunsOnAListedModelOnly) {
    struct Case {
        const char* asked;
        const char* runs_on;
    };
    // A listed id is used as given, while "auto" and an unknown id fall back to the base model
    // from SetUp. The match is case sensitive: GPT-5.4-MINI ends on claude-sonnet-4-6 although
    // gpt-5.4-mini is listed.
    const Case cases[] = {{"auto", "claude-sonnet-4-6"}, {"no-such-model", "claude-sonnet-4-6"},
                          {"gpt-5.4-mini", "gpt-5.4-mini"}, {"GPT-5.4-MINI", "claude-sonnet-4-6"}};
    for (const Case& c : cases) {
        AgentSession worker = new_worker_session("/", 1, c.asked, "build the parser", services_);
        EXPECT_EQ(worker.model, c.runs_on) << c.asked;
        EXPECT_EQ(worker.title, convo::conversation_title("build the parser")) << "its task names it";
        EXPECT_TRUE(worker.autonomous && worker.worker);
        EXPECT_EQ(session_mode(worker), turn::AgentMode::Worker);
        EXPECT_EQ(worker.history[0].content, worker_system_prompt());
        EXPECT_EQ(testing::user_prompts(worker), std::vector<std::string>{"build the parser"});
    }
    EXPECT_TRUE(new_worker_session("/", 1, "auto", "  ", services_).items.empty()) << "a blank task is not sent";
}

TEST_F(Creation, LeadsAndSsh) {
    AgentSession cli = new_orchestrator_session("/", std::nullopt, 2, services_);
    EXPECT_EQ(cli.title, "Orchestrator");
    EXPECT_TRUE(cli.autonomous && cli.orchestrator_cli && !cli.orchestrator_agent);
    EXPECT_EQ(cli.model, "gpt-5.4") << "leads run on the full-terminal default, whatever the base model is";
    EXPECT_TRUE(cli.items.empty());
    EXPECT_EQ(cli.history[0].content, orchestrator_system_prompt());
    EXPECT_EQ(session_mode(cli), turn::AgentMode::OrchestratorCli);

    AgentSession agents = new_agent_orchestrator_session("/", std::string("ship it"), 3, services_);
    EXPECT_EQ(agents.title, convo::conversation_title("ship it")) << "its first prompt names it";
    EXPECT_EQ(session_mode(agents), turn::AgentMode::OrchestratorAgent);
    EXPECT_EQ(agents.history[0].content, agent_orchestrator_system_prompt());
    EXPECT_EQ(testing::user_prompts(agents), std::vector<std::string>{"ship it"});

    // The "/" passed in does not become the cwd: a remote session shows the target followed by its
    // home, "~". The extra ssh arguments stay separate strings in their given order.
    AgentSession remote = new_ssh_agent_session("/", 4, "deploy@build-box", {"-p", "2222"}, services_);
    EXPECT_EQ(remote.cwd, "deploy@build-box:~");
    ASSERT_TRUE(remote.ssh);
    EXPECT_EQ(remote.ssh->args, (std::vector<std::string>{"-p", "2222"}));
    EXPECT_NE(remote.history[0].content.find("SSH connection to deploy@build-box."), std::string::npos);
    EXPECT_EQ(remote.model, "claude-sonnet-4-6");
}

TEST(RelayProbe, AnswerReachesThePollAndADroppedSessionLeavesTheThreadAlone) {
    // Atomic because the probes run on other threads while the test reads the count. The lambda
    // holds a reference to this local, so the test has to wait for both calls before it returns.
    std::atomic<int> probes = 0;
    const auto services = std::make_shared<const SessionServices>(SessionServices{.probe_relay = [&] {
        ++probes;
        return false;
    }});
    RepaintRequest repaint;
    AgentSession dropped = new_agent_session("/", std::nullopt, 1, services);
    poll_turn(dropped, repaint);  // its first poll asks
    { AgentSession gone = std::move(dropped); }  // dropped before the probe could answer

    AgentSession session = new_agent_session("/", std::nullopt, 2, services);
    EXPECT_FALSE(session.relay_probe) << "asked at the first idle poll, not at creation";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // relay_online is an optional: the loop ends as soon as it holds an answer, even the answer
    // false that this probe gives. The answer gets into the session through poll_turn, so sleeping
    // without polling would just run into the deadline.
    while (!session.relay_online && std::chrono::steady_clock::now() < deadline) {
        poll_turn(session, repaint);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(session.relay_online, std::optional(false));
    EXPECT_FALSE(session.relay_probe) << "the receiver is dropped once it answered";
    while (probes < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two sessions make two probes: the repeated polls of the second session must not start
    // another, and the probe of the dropped session still ran.
    EXPECT_EQ(probes, 2);
}

// The sums kept over the transcript follow it as it grows, as its last
// answer gets its usage, as it shrinks and as a resume replaces it.
TEST(TranscriptTally, FollowsTheTranscript) {
    AgentSession session = new_agent_session("/", std::nullopt, 1);
    EXPECT_EQ(token_total(session), 0u);
    testing::add_answer(session, "one", 10, 5);
    session.items.push_back(ChatItem{ChatItem::Pdf{"/tmp/a.pdf", "builtin"}});
    EXPECT_EQ(token_total(session), 15u);
    EXPECT_EQ(created_pdfs(session).size(), 1u);
    // The open answer has no usage yet, so the sum stays at 15 (10 + 5 from the first answer).
    // Reading the total at this point matters: a tally that marked the open item as counted would
    // miss the 100 + 1 tokens that finish_assistant_item adds, which bring it to 116.
    ChatItem::Assistant& open = open_assistant_item(session);
    open.text = "two";
    EXPECT_EQ(token_total(session), 15u);
    records::UsageView usage;
    usage.prompt_tokens = 100;
    usage.completion_tokens = 1;
    finish_assistant_item(session, usage);
    EXPECT_EQ(token_total(session), 116u) << "the last answer's usage, once it ended";
    session.items.push_back(ChatItem{ChatItem::Notice{"after"}});
    EXPECT_EQ(token_total(session), 116u);
    // Four items shrink to the first answer, so the sum has to fall back from 116 to 15 and the
    // PDF has to leave the list.
    session.items.resize(1);
    EXPECT_EQ(token_total(session), 15u) << "a shorter transcript is counted afresh";
    EXPECT_TRUE(created_pdfs(session).empty());

    records::SavedConversation saved{.title = "Resumed"};
    for (int i = 0; i < 3; ++i) {
        saved.items.push_back(ChatItem{ChatItem::User{"q"}});
        records::UsageView u;
        u.prompt_tokens = 1000;
        saved.items.push_back(ChatItem{ChatItem::Assistant{.text = "a", .done = true, .usage = u}});
    }
    // With the two notices the transcript has three items, and the token_total call below counts
    // them. The resume then meets a tally already in use, and the length grows, so a check for a
    // shorter transcript would not notice the change.
    session.items.push_back(ChatItem{ChatItem::Notice{"opening"}});
    session.items.push_back(ChatItem{ChatItem::Notice{"still opening"}});
    EXPECT_EQ(token_total(session), 15u);
    ResumedConversation resumed;
    resumed.items = saved.items;
    resumed.saved = saved;
    apply_resumed_conversation(session, "/tmp/resumed.json", std::move(resumed));
    // Three resumed answers of 1,000 prompt tokens plus the 15 of the answer already in the
    // session. A tally that carried on from its old position could skip resumed answers.
    EXPECT_EQ(token_total(session), 3015u) << "the resumed transcript counted whole";
}

TEST(SystemPrompts, LinuxAndNoDirectory) {
    const std::string plain = agent_system_prompt("/home/ada/secret-project");
    EXPECT_NE(plain.find("\n\n# Environment\nOS: linux\n"), std::string::npos);
    EXPECT_EQ(plain.find("secret-project"), std::string::npos) << "the directory reaches the agent by reminders";
    EXPECT_EQ(plain.find("windows"), std::string::npos);
    for (const std::string& prompt : {worker_system_prompt(), orchestrator_system_prompt(),
                                      agent_orchestrator_system_prompt()}) {
        EXPECT_NE(prompt.find("\nOS: linux\n"), std::string::npos);
        EXPECT_EQ(prompt.find("windows"), std::string::npos);
    }
    EXPECT_NE(agent_orchestrator_system_prompt().find("MANDATORY STEPS (do them, in order):"), std::string::npos);
    EXPECT_NE(orchestrator_system_prompt().find("HARD RULES:"), std::string::npos);
    EXPECT_EQ(role_system_prompt(turn::AgentMode::Worker, "/"), worker_system_prompt());
    // plain was built for another directory and still equals the prompt for "/", so the directory
    // leaves no trace in the text.
    EXPECT_EQ(role_system_prompt(turn::AgentMode::Normal, "/"), plain);
}

} // namespace
} // namespace qov::agent::session

namespace qov::agent::session {
namespace {

// Waits until the refresh thread behind the receiver has ended (its sender
// dropped), so that no thread outlives the test.
void wait_until_ended(platform::Receiver<turn::TurnEvent>& events) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // try_recv also takes events out of the channel, and they are thrown away here. An empty
    // channel is not enough to stop, as the thread may still be working. After 60 seconds the
    // function returns without failing the test.
    while (events.try_recv().status != platform::RecvStatus::Disconnected &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(MemoryRefresh, OnlyWithMemoryAFolderAndAToken) {
    test::ScopedEnv env;
    env.set("QOV_RELAY_URL", "http://127.0.0.1:9");  // nothing listens: the refresh finds no notes
    // A token in the surrounding environment would let the first call start a refresh, so it is
    // removed before that check.
    env.unset("QOV_TOKEN");
    test::TempDir project;
    AgentSession session = new_agent_session("/", std::nullopt, 1);
    session.project_dir = project.path();
    EXPECT_FALSE(start_memory_refresh(session)) << "signed out";
    env.set("QOV_TOKEN", "token");
    session.project_dir.clear();
    EXPECT_FALSE(start_memory_refresh(session)) << "no project folder";
    session.project_dir = project.path();
    session.memory_enabled = false;
    EXPECT_FALSE(start_memory_refresh(session));
    EXPECT_FALSE(session.memory_events);

    session.memory_enabled = true;
    ASSERT_TRUE(start_memory_refresh(session));
    ASSERT_TRUE(session.memory_events);
    // The receiver is moved out before the second start puts its own into session.memory_events;
    // otherwise the test would have no handle left to wait for the first thread.
    platform::Receiver<turn::TurnEvent> first = std::move(*session.memory_events);
    ASSERT_TRUE(start_memory_refresh(session)) << "a second finished turn starts its own";
    ASSERT_TRUE(session.memory_events);
    wait_until_ended(first);
    wait_until_ended(*session.memory_events);
}

} // namespace
} // namespace qov::agent::session

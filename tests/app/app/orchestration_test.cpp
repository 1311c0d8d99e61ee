// tests/app/app/orchestration_test.cpp
#include "app/src/app/orchestration.hpp"

#include <gtest/gtest.h>

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "tests/app/agent/session_fixture.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

using agent::PaneOp;
using agent::PaneOpKind;

constexpr std::string_view kPrefix = kSubstitutedPrefix;

// An orchestrator in pane 0 (tab 0) whose requests the frame answers.
class Orchestration : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("SHELL", "/bin/sh");
        env_.set("HOME", dir_.path().string());
        lead().cwd = dir_.path();
        lead().agent = agent::new_orchestrator_session(dir_.path(), std::nullopt, 0);
    }
    Pane& lead() { return first_leaf(ws_.tabs[0].root); }

    std::vector<std::string> ask(std::vector<PaneOp> ops) {
        std::vector<platform::Receiver<std::string>> replies;
        for (PaneOp& op : ops) {
            auto [tx, rx] = platform::make_channel<std::string>();
            lead().agent->pane_requests.push_back(agent::PaneRequest{std::move(op), std::move(tx)});
            replies.push_back(std::move(rx));
        }
        orchestration_frame_step(ws_, ctx_);
        std::vector<std::string> texts;
        for (auto& rx : replies) {
            auto reply = rx.try_recv();
            texts.push_back(reply ? *reply : "<no reply>");
        }
        return texts;
    }

    test::ScopedEnv env_;
    test::TempDir dir_;
    Workspace ws_ = new_workspace();
    pane::FrameContext ctx_;
};

TEST_F(Orchestration, OpenAndSpawnBackgroundPanes) {
    auto replies = ask({PaneOp{.kind = PaneOpKind::OpenPane},
                        PaneOp{.kind = PaneOpKind::OpenPane, .command = "echo hi"},
                        PaneOp{.kind = PaneOpKind::SpawnAgent, .model = "m1", .task = "a"},
                        PaneOp{.kind = PaneOpKind::SpawnAgent, .model = "m2", .task = "b"}});
    EXPECT_EQ(replies[0], "Opened background pane id 1.");
    EXPECT_EQ(replies[1], "Opened background pane id 2\n running `echo hi`.");
    EXPECT_EQ(replies[2], "Spawned background worker agent (pane id 3, model m1). Poll it with read_agent(3).");
    EXPECT_EQ(replies[3], "Spawned background worker agent (pane id 4, model m2). Poll it with read_agent(4).");
    ASSERT_EQ(ws_.tabs.size(), 5u);
    EXPECT_EQ(ws_.active_tab, 0u);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_TRUE(ws_.tabs[i].background);
        EXPECT_EQ(first_leaf(ws_.tabs[i].root).cwd, dir_.path()) << "the requester's directory";
    }
    EXPECT_TRUE(first_leaf(ws_.tabs[2].root).session) << "the command runs";
    EXPECT_EQ(agent::testing::user_prompts(*first_leaf(ws_.tabs[4].root).agent), std::vector<std::string>{"b"});
}

// A run that never started is no "running" reply: the agent hears why.
TEST_F(Orchestration, OpenPaneRepliesWithARefusedOrFailedRun) {
    auto refused = ask({PaneOp{.kind = PaneOpKind::OpenPane, .command = " \t "}});
    EXPECT_EQ(refused[0], "Opened background pane id 1.\n<pane 1 ran nothing: the command is blank>");
    EXPECT_TRUE(first_leaf(ws_.tabs[1].root).blocks.empty());

    lead().cwd = dir_.path() / "gone";  // the new pane starts there, and the spawn fails
    auto failed = ask({PaneOp{.kind = PaneOpKind::OpenPane, .command = "echo hi"}});
    EXPECT_TRUE(failed[0].starts_with("Opened background pane id 2.\n<pane 2 could not start the command: error: "))
        << failed[0];
    EXPECT_TRUE(failed[0].ends_with(">")) << failed[0];
    EXPECT_EQ(failed[0].find("running"), std::string::npos);
    ASSERT_EQ(ws_.tabs.size(), 3u);
    EXPECT_FALSE(first_leaf(ws_.tabs[2].root).session);
}

TEST_F(Orchestration, ListReadAndSendToFakePanes) {
    open_background_pane(ws_, dir_.path());  // pane 1, tab 1
    Pane& terminal = first_leaf(ws_.tabs[1].root);
    shell::Block block;
    block.command = "ls";
    block.output = "a\r\nb\r\n";
    shell::finish_block(block, 0);
    terminal.blocks.push_back(block);

    auto replies = ask({PaneOp{.kind = PaneOpKind::ListPanes},
                        PaneOp{.kind = PaneOpKind::ReadPane, .pane = 1},
                        PaneOp{.kind = PaneOpKind::ReadPane, .pane = 99},
                        PaneOp{.kind = PaneOpKind::SendKeys, .pane = 99, .text = "x"},
                        PaneOp{.kind = PaneOpKind::SendAgent, .pane = 99, .text = "x"},
                        PaneOp{.kind = PaneOpKind::ReadAgent, .pane = 99},
                        PaneOp{.kind = PaneOpKind::SendAgent, .pane = 1, .text = "x"},
                        PaneOp{.kind = PaneOpKind::ReadAgent, .pane = 1},
                        PaneOp{.kind = PaneOpKind::SendKeys, .pane = 1, .text = "sleep 30"},
                        PaneOp{.kind = PaneOpKind::SendKeys, .pane = 1, .text = "echo again"}});
    EXPECT_EQ(replies[0], "Open panes:\n- id 0 | tab 0 | qov-agent | ~\n- id 1 | tab 1 | terminal | ~\n");
    EXPECT_EQ(replies[1], "$ ls\na\nb");
    EXPECT_EQ(replies[2], "Pane 99 not found.");
    EXPECT_EQ(replies[3], "Pane 99 not found.");
    EXPECT_EQ(replies[4], "Worker pane 99 not found.");
    EXPECT_EQ(replies[5], "Worker pane 99 not found.");
    EXPECT_EQ(replies[6], "Pane 1 is not a Qov-agent worker.");
    EXPECT_EQ(replies[7], "$ ls\na\nb");
    EXPECT_EQ(replies[8], "ran `sleep 30` in pane 1");
    EXPECT_EQ(replies[9], "<pane 1 is busy running a command; nothing was run>");
}

TEST_F(Orchestration, SubstitutedTargetsCarryThePrefix) {
    std::uint64_t substitute = open_background_pane(ws_, dir_.path());
    first_leaf(ws_.tabs[1].root).agent = agent::new_worker_session(dir_.path(), substitute, "auto", "task");
    ws_.replaced_panes[7] = substitute;  // pane 7 was the failed worker, long closed

    auto replies = ask({PaneOp{.kind = PaneOpKind::ReadAgent, .pane = 7},
                        PaneOp{.kind = PaneOpKind::ReadPane, .pane = 7},
                        PaneOp{.kind = PaneOpKind::SendKeys, .pane = 7, .text = "go on"},
                        PaneOp{.kind = PaneOpKind::SendAgent, .pane = 7, .text = "and more"}});
    EXPECT_EQ(replies[0], std::string(kPrefix) + "status: IDLE (done)\n<no response yet>");
    EXPECT_EQ(replies[1], std::string(kPrefix) + "status: IDLE (done)\n<no response yet>");
    EXPECT_EQ(replies[2], std::string(kPrefix) + "Sent to worker in pane 1.");
    EXPECT_EQ(replies[3], std::string(kPrefix) + "Sent to worker in pane 1.");
    EXPECT_EQ(agent::testing::user_prompts(*first_leaf(ws_.tabs[1].root).agent),
              (std::vector<std::string>{"task", "go on", "and more"}));
}

TEST_F(Orchestration, ReplyToAnEndedTurnIsDropped) {
    {
        auto [tx, rx] = platform::make_channel<std::string>();
        lead().agent->pane_requests.push_back(agent::PaneRequest{PaneOp{.kind = PaneOpKind::ListPanes}, tx});
    }  // the turn's receiver is gone
    orchestration_frame_step(ws_, ctx_);
    EXPECT_TRUE(lead().agent->pane_requests.empty());
}

} // namespace
} // namespace qov::app

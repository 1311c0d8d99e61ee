// tests/app/app/walks_test.cpp
#include "app/src/app/walks.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/core/lazy_values.hpp"
#include "app/src/pane/run_command.hpp"
#include "shell/src/path_text.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

std::vector<TabRow> rows_of(Workspace& ws, std::size_t index, RowContext context) {
    context.tab = &ws.tabs[index];
    context.tab_index = index;
    std::vector<TabRow> rows;
    collect_session_rows(ws.tabs[index].root, context, rows);
    return rows;
}

// finish_block settles the block's state from the exit code: 1, as used below, counts as a
// failure. A block that never goes through it still counts as running.
shell::Block finished(std::int32_t code) {
    shell::Block block;
    block.command = "x";
    shell::finish_block(block, code);
    return block;
}

TEST(SessionRows, TitlesAndOneRowPerTab) {
    Workspace ws = new_workspace();
    split_focused_pane(ws, pane::SplitDir::Right);
    split_focused_pane(ws, pane::SplitDir::Right);
    // The tab now holds panes 0, 1 and 2, with the focus on the last one created. With one row per
    // tab the row stands for the focused pane, hence pane_id 2 below.
    RowContext per_tab{.one_row_per_tab = true, .is_active = true};
    auto rows = rows_of(ws, 0, per_tab);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pane_id, 2u);
    EXPECT_TRUE(rows[0].focused);
    EXPECT_EQ(rows[0].title, "New session");
    // The summary replaces the focused pane's title with the number of sessions in the tab.
    per_tab.summary_rows = true;
    EXPECT_EQ(rows_of(ws, 0, per_tab)[0].title, "3 sessions");
    // A default context lists the panes one by one, so the same tab gives three rows.
    EXPECT_EQ(rows_of(ws, 0, RowContext{}).size(), 3u);

    new_terminal_tab(ws);
    ws.tabs[1].title = "Build";
    EXPECT_EQ(rows_of(ws, 1, RowContext{})[0].title, "Build");
    // The name of a pane goes before that of its tab: "mine" wins although the tab is still titled
    // "Build".
    first_leaf(ws.tabs[1].root).title = "mine";
    EXPECT_EQ(rows_of(ws, 1, RowContext{})[0].title, "mine");
}

TEST(SessionRows, AgentStatusActivityAndFailures) {
    Workspace ws = new_workspace();
    pane::Pane& pane = first_leaf(ws.tabs[0].root);
    pane.agent = agent::session::new_agent_session("/", std::nullopt, 0);
    auto turn = agent::testing::wait_for_approval(*pane.agent, "make\n");
    auto row = rows_of(ws, 0, RowContext{})[0];
    // Activity is 2 while the agent waits for the user, 1 while it works, and 0 when neither
    // holds. The status names the command without its trailing line break.
    EXPECT_EQ(row.activity, 2);
    EXPECT_EQ(row.status, "Wants to run: make");
    // The status text is looked up through the card. With an id that matches no item the row still
    // has to say that it waits, so it falls back to a general sentence.
    pane.agent->approval_card = 99;  // the card went with a compaction
    EXPECT_EQ(rows_of(ws, 0, RowContext{})[0].status, "Needs your approval");
    // Dropping the reply ends the wait. Activity then depends on busy, and background_view changes
    // the wording, both while the agent works and after it has finished.
    pane.agent->approval_reply.reset();
    pane.agent->busy = true;
    pane.agent->background_view = true;
    row = rows_of(ws, 0, RowContext{})[0];
    EXPECT_EQ(row.activity, 1);
    EXPECT_EQ(row.status, "Working in background…");
    pane.agent->busy = false;
    EXPECT_EQ(rows_of(ws, 0, RowContext{})[0].status, "Finished in background · click to open");

    // Without the agent the pane is a terminal again, and its row is judged by its blocks.
    pane.agent.reset();
    pane.blocks.push_back(finished(1));
    // This block is never finished and is the newest. The failure shown is therefore that of the
    // last block with a result, the one before it.
    shell::Block running;
    running.command = "make";
    pane.blocks.push_back(running);
    row = rows_of(ws, 0, RowContext{})[0];
    EXPECT_TRUE(row.last_failed) << "a running block is skipped";
    EXPECT_FALSE(row.status);
}

TEST(SessionRows, LoneUntouchedPane) {
    Workspace ws = new_workspace();
    // The three values are 2 for a lone pane nobody has touched, 1 once its prompt holds text, and
    // 0 when there is more than one foreground tab, whatever the prompt says.
    RowContext context{.plain_tab = true, .no_instant_default = true};
    EXPECT_EQ(rows_of(ws, 0, context)[0].lone, 2);
    first_leaf(ws.tabs[0].root).prompt = "ls";
    EXPECT_EQ(rows_of(ws, 0, context)[0].lone, 1);
    context.foreground_tabs = 2;
    EXPECT_EQ(rows_of(ws, 0, context)[0].lone, 0);
}

TEST(Walks, DescribeFlagsAndDrops) {
    Workspace ws = new_workspace();
    split_focused_pane(ws, pane::SplitDir::Right);
    pane::Pane& left = *find_pane(ws.tabs[0].root, 0);
    pane::Pane& right = *find_pane(ws.tabs[0].root, 1);
    right.agent = agent::session::new_agent_session(right.cwd, std::nullopt, 1);
    std::string text;
    describe_panes(ws.tabs[0].root, 0, text);
    std::string dir = shell::tilde_path(core::start_directory().string());
    EXPECT_EQ(text, "- id 0 | tab 0 | terminal | " + dir + "\n- id 1 | tab 0 | qov-agent | " + dir + "\n");

    // Requests are raised in two places, on the pane and on its agent. One walk has to collect
    // both kinds into the same PaneRequests, which is why the flags are spread over the two panes.
    left.review_request = true;
    left.details_request = true;
    right.agent->signout_requested = true;
    right.agent->memory_requested = true;
    PaneRequests requests;
    take_pane_flags(ws.tabs[0].root, requests);
    EXPECT_EQ(requests.review_dir, left.cwd);
    EXPECT_EQ(requests.details_pane, 0u);
    EXPECT_TRUE(requests.sign_out);
    EXPECT_EQ(requests.memory_dir, right.cwd);
    // The walk lowers the flags as it takes them. One left up would be carried out again in the
    // next frame.
    EXPECT_FALSE(left.review_request || right.agent->signout_requested);

    // "Review changes" under an agent's diff opens the review of its directory.
    right.cwd = "/tmp";
    right.agent->open_review_requested = true;
    // A fresh value, since the old one still holds the left pane's directory and would hide a
    // request that was not taken.
    requests = PaneRequests{};
    take_pane_flags(ws.tabs[0].root, requests);
    EXPECT_EQ(requests.review_dir, std::filesystem::path("/tmp"));
    EXPECT_FALSE(right.agent->open_review_requested);
    // Not for an agent whose tools work on an SSH host: the page would show
    // this machine's repository.
    for (bool connected : {true, false}) {
        (connected ? right.agent->ssh : right.agent->offline_host) = agent::turn::SshTarget{"root@h", {}};
        right.agent->open_review_requested = true;
        requests = PaneRequests{};
        take_pane_flags(ws.tabs[0].root, requests);
        EXPECT_FALSE(requests.review_dir);
        right.agent->ssh.reset();
        right.agent->offline_host.reset();
    }

    // The prompts end at 400 and start again at 405. A drop at x 402 is 2 from the left one and 3
    // from the right one, so both take the text; at x 100 the right one is far out of reach.
    left.prompt_rect = pane::Rect{0, 500, 400, 540};
    right.prompt_rect = pane::Rect{405, 500, 800, 540};
    drop_text_on_pane(ws.tabs[0].root, 402, 520, "notes.md");  // within 6 points of both
    EXPECT_EQ(left.prompt, "notes.md");
    EXPECT_EQ(right.agent->input, "notes.md");
    drop_text_on_pane(ws.tabs[0].root, 100, 520, "more");
    // A blank is put between the text already there and the dropped text, while a drop on an empty
    // prompt adds none.
    EXPECT_EQ(left.prompt, "notes.md more");
    EXPECT_EQ(right.agent->input, "notes.md");
    // An absolute path is named from each pane's own folder: relative inside
    // it, absolute outside.
    left.cwd = "/proj/src";
    right.cwd = "/elsewhere";
    left.prompt.clear();
    right.agent->input.clear();
    // The prompts end at 540, so 546 is exactly 6 below them and the margin includes its own edge.
    // One drop gives two spellings, as each pane compares the path with its own folder.
    drop_text_on_pane(ws.tabs[0].root, 402, 546, "/proj/src/lib/a.cpp");  // the bottom edge's margin
    EXPECT_EQ(left.prompt, "lib/a.cpp");
    EXPECT_EQ(right.agent->input, "/proj/src/lib/a.cpp");
    // The file lies above the pane's folder /proj/src. It keeps its absolute path and is not
    // written with "..".
    drop_text_on_pane(ws.tabs[0].root, 100, 520, "/proj/main.cpp");
    EXPECT_EQ(left.prompt, "lib/a.cpp /proj/main.cpp");

    std::optional<std::pair<std::size_t, std::uint64_t>> owner;
    // The right pane's agent, in pane 1, lists pane 0 as its worker. The search for the owner of
    // pane 0 in tab 0 therefore answers with the tab's index and the lead's pane id, 0 and 1.
    right.agent->workers.push_back(agent::session::WorkerEntry{.name = "w", .pane = 0});
    find_worker_owner(ws.tabs[0].root, 0, 0, owner);
    EXPECT_EQ(owner, (std::pair<std::size_t, std::uint64_t>{0, 1}));
}

TEST(Walks, AgentRowsAndSignInOut) {
    Workspace ws = new_workspace();
    split_focused_pane(ws, pane::SplitDir::Right);
    pane::Pane& agent_pane = *find_pane(ws.tabs[0].root, 1);
    agent_pane.agent = agent::session::new_agent_session("/", std::nullopt, 1);
    // An open question counts as needing the user, just as an approval does, and gives activity 2
    // further down.
    auto turn = agent::testing::wait_for_answer(*agent_pane.agent, "Which one?");
    agent_pane.agent->model = "fast";
    // The saved file and the list of earlier conversations are set here for the sign-out at the
    // end, which has to clear both.
    agent_pane.agent->file_path = "/c/1.json";
    agent_pane.agent->signin_requested = true;
    agent_pane.conversations.emplace_back("/c/0.json", "old");

    std::vector<AgentPaneRow> agents;
    collect_agent_panes(ws.tabs[0], 0, agents);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].model, "fast");
    EXPECT_TRUE(agents[0].needs_attention);
    EXPECT_EQ(agents[0].title, agent_pane.agent->title) << "a tab of two panes does not name the agent";

    // A worktree tab of one agent pane: named as its tab row is.
    new_agent_tab(ws);
    ws.tabs.back().title = "proj · scarlet-roadrunner";
    std::vector<AgentPaneRow> worktree;
    collect_agent_panes(ws.tabs.back(), ws.tabs.size() - 1, worktree);
    ASSERT_EQ(worktree.size(), 1u);
    EXPECT_EQ(worktree[0].title, std::optional<std::string>("proj · scarlet-roadrunner"));
    std::vector<AttentionRow> attention;
    // The terminal in the same tab gives no item, so the single row belongs to the agent's pane.
    collect_attention_items(ws.tabs[0].root, pane_dir_label(ws.tabs[0]), 0, attention);
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].activity, 2);
    EXPECT_EQ(attention[0].pane_id, 1u);

    // Signing in takes back the agent's request and puts the cursor in its input, so the user can
    // go on typing at once.
    refresh_agents_after_sign_in(ws.tabs[0].root);
    EXPECT_FALSE(agent_pane.agent->signin_requested);
    EXPECT_TRUE(agent_pane.agent->focus_input);
    // Signing out forgets the path of the open conversation too, not just the list; the agent
    // itself stays in the pane.
    forget_conversations_on_sign_out(ws.tabs[0].root);
    EXPECT_TRUE(agent_pane.conversations.empty());
    EXPECT_FALSE(agent_pane.agent->file_path);
}

TEST(Walks, HiddenTabsAreStillDrained) {
    test::ScopedEnv env;
    // The shell is fixed so that the output does not depend on which one the machine's user has
    // set.
    env.set("SHELL", "/bin/bash");
    test::TempDir dir;
    Workspace ws = new_workspace();
    new_terminal_tab(ws);  // the first tab is now hidden
    pane::Pane& hidden = first_leaf(ws.tabs[0].root);
    hidden.cwd = dir.path();
    pane::FrameContext ctx;
    ASSERT_EQ(pane::submit_prompt_command(hidden, "echo from-hidden", ctx), pane::RunOutcome::Started);
    // The session ends by itself when the command is done. The deadline keeps a command that hangs
    // from holding up the test run for ever; the checks after the loop then fail instead.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hidden.session && std::chrono::steady_clock::now() < deadline) {
        // The command's output is taken in by the pump, so all tabs are pumped in each round and
        // not just the active one. Otherwise the hidden session would never be seen to end.
        for (pane::Tab& tab : ws.tabs) pump_panes(tab.root, ctx, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(hidden.blocks[0].status, shell::BlockStatus::Succeeded);
    // The shell may add control sequences, which are removed before the exact comparison.
    EXPECT_EQ(shell::strip_ansi(hidden.blocks[0].output), "from-hidden\n");
}

} // namespace
} // namespace qov::app

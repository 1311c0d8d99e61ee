// tests/app/pane/pane_services_test.cpp
#include "app/src/pane/pane_services.hpp"

#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/submit.hpp"

#include "app/src/agent/convo/store.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/records/conversation.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

shell::Block finished_block(std::string command, std::string output) {
    shell::Block block;
    block.command = std::move(command);
    block.output = std::move(output);
    shell::finish_block(block, 0);
    return block;
}

// Opens the conversation and runs the pane's agent polls until the file is read.
void open_and_settle(Pane& pane, const std::filesystem::path& path) {
    open_conversation_in_pane(pane, path);
    // Where the call above leaves no agent there is nothing to poll. A failed ASSERT here leaves
    // this helper alone: settle_resume is skipped, and the calling test carries on.
    if (pane.agent) ASSERT_TRUE(agent::testing::poll_until_opened(*pane.agent));
    settle_resume(pane);
}

// Polls the grid of the pane's interactive run until it satisfies the caller. It runs no pane
// frames, so it relies on the terminal being filled from elsewhere while this thread sleeps. The
// pane must have an interactive run, since the pointer is followed unchecked.
bool wait_for_screen(Pane& pane, const std::function<bool(const shell::Grid&)>& ready) {
    auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock ends with the inner scope, before the sleep, so whoever writes the grid can
            // get in between two looks.
            std::lock_guard lock(pane.interactive->session.terminal->mutex);
            if (ready(pane.interactive->session.terminal->terminal.grid)) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ReadPaneOutput, BlocksAsTextForTheAgent) {
    Pane pane = app::new_pane(0);
    EXPECT_EQ(read_pane_output(pane), "");
    // Four blocks go in and the text holds the newest three, so this oldest one is left out.
    pane.blocks.push_back(finished_block("old", "dropped"));
    pane.blocks.push_back(finished_block("one", "1"));
    pane.blocks.push_back(finished_block("two", "2"));
    // The colour codes, the carriage returns and the last line end are gone from the text the
    // agent reads, which ends in plain "a\nb".
    pane.blocks.push_back(finished_block("ls", "\x1b[1;34ma\x1b[0m\r\nb\r\n"));
    EXPECT_EQ(read_pane_output(pane), "$ one\n1\n$ two\n2\n$ ls\na\nb");
}

TEST(ReadPaneOutput, CutToTheNewestCharacters) {
    Pane pane = app::new_pane(0);
    // "$ x\n" takes 4 characters and the output 3996, which makes 4000: the longest text that
    // comes back whole and without the marker.
    pane.blocks.push_back(finished_block("x", std::string(4000 - 4, 'a')));  // "$ x\n" + output = 4000
    EXPECT_EQ(read_pane_output(pane).size(), 4000u);

    // One character more makes 4001, so the cut takes the leading "$". What stays is " x\n" with 3
    // characters and 3997 letters, again 4000, and the marker line comes on top of that.
    pane.blocks[0].output = std::string(4001 - 4, 'a');
    EXPECT_TRUE(read_pane_output(pane) == "…[earlier output omitted]\n" + (" x\n" + std::string(3997, 'a')));

    // Each é is two bytes in UTF-8, so the last 4000 characters are 8000 bytes. A limit counted in
    // bytes would keep half as many.
    std::string wide;
    for (int i = 0; i < 5000; ++i) wide += "é";
    pane.blocks[0].output = wide;
    std::string read = read_pane_output(pane);
    // The marker is taken off by its length in bytes, as its ellipsis and the text after it are
    // both multi-byte.
    std::string kept = read.substr(std::string("…[earlier output omitted]\n").size());
    EXPECT_TRUE(kept == wide.substr(wide.size() - 8000)) << "4000 whole characters";
}

class RunOrSend : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("SHELL", "/bin/sh");
        pane_ = app::new_pane(4);
        pane_.cwd = dir_.path();
    }
    test::ScopedEnv env_;
    test::TempDir dir_;
    FrameContext ctx_;
    // Declared last and so destroyed first: a command still running in the pane is let go while
    // its folder and the environment are still there.
    Pane pane_;
};

TEST_F(RunOrSend, ReportsWhetherTheCommandStarted) {
    // A blank command starts nothing and gets the same reply as a pane that is busy.
    EXPECT_EQ(run_or_send_in_pane(pane_, "  ", ctx_), "<pane 4 is busy running a command; nothing was run>");
    EXPECT_EQ(run_or_send_in_pane(pane_, "sleep 30", ctx_), "ran `sleep 30` in pane 4");
    EXPECT_EQ(run_or_send_in_pane(pane_, "echo hi", ctx_), "<pane 4 is busy running a command; nothing was run>");
    // Dropping the session frees the pane, so the next call gets past the busy check and fails at
    // the start itself, in a folder that does not exist.
    pane_.session.reset();
    pane_.cwd = dir_ / "gone";
    EXPECT_TRUE(run_or_send_in_pane(pane_, "echo hi", ctx_).starts_with("<pane 4 could not start the command: error: "));
}

TEST_F(RunOrSend, TypesIntoAnInteractiveRunWithPasteBrackets) {
    // Turns bracketed paste on, then shows what it receives as octal bytes.
    ASSERT_EQ(run_command_in_pane(pane_, test::fake_program(dir_, "claude", "printf '\\033[?2004h'; stty -echo; head -c 14 | od -An -c"), ctx_),
              RunOutcome::Started);
    // The text below has to arrive in paste brackets, so the grid must first have taken in the
    // program's request for them.
    ASSERT_TRUE(wait_for_screen(pane_, [](const shell::Grid& grid) { return grid.bracketed_paste; }));
    EXPECT_EQ(run_or_send_in_pane(pane_, "y", ctx_), "sent to pane 4 (interactive agent)");
    // The opening bracket is 6 bytes, "y" is 1, the closing bracket 6 and the line end 1: the 14
    // that head waits for. od prints them as one row ending in \n, so once that end is on the
    // screen the whole row is.
    ASSERT_TRUE(wait_for_screen(pane_, [](const shell::Grid& grid) {
        return shell::screen_text(grid).find("~  \\n") != std::string::npos;
    }));
    // For an interactive run the text comes from the program's screen, not from finished blocks as
    // in the tests above.
    std::string screen = read_pane_output(pane_);
    EXPECT_NE(screen.find("033   [   2   0   0   ~   y 033   [   2   0   1   ~  \\n"), std::string::npos) << screen;
}

TEST(SendToWorker, NeedsAnAgent) {
    Pane pane = app::new_pane(9);
    EXPECT_EQ(send_to_worker(pane, "go"), "Pane 9 is not a Qov-agent worker.");
    pane.agent = agent::session::new_agent_session(pane.cwd, std::nullopt, 9);
    EXPECT_EQ(send_to_worker(pane, "go"), "Sent to worker in pane 9.");
    EXPECT_EQ(agent::testing::user_prompts(*pane.agent), std::vector<std::string>{"go"});
    // Set by hand, so the refusal does not depend on a turn really being under way.
    pane.agent->busy = true;
    EXPECT_EQ(send_to_worker(pane, "more"),
              "Worker in pane 9 is busy; nothing was sent. Poll it with read_agent and send again when it is idle.");
    // The refused text is not queued either: the conversation still holds the first prompt alone.
    EXPECT_EQ(agent::testing::user_prompts(*pane.agent), std::vector<std::string>{"go"});
}

TEST(AgentInPane, BusyAgentIsKept) {
    Pane pane = app::new_pane(1);
    pane.agent = agent::session::new_agent_session(pane.cwd, std::nullopt, 1);
    pane.agent->busy = true;
    pane.agent->input = "keep me";
    // A working agent is neither replaced nor given the new task. The call leaves its input and
    // prompts as they were and explains itself through the pane's notice.
    start_agent_in_pane(pane, "new task");
    ASSERT_TRUE(pane.agent);
    EXPECT_EQ(pane.agent->input, "keep me");
    EXPECT_TRUE(agent::testing::user_prompts(*pane.agent).empty());
    ASSERT_TRUE(pane.notice);
    EXPECT_EQ(pane.notice->first, "This conversation is still working — open a new tab, or wait for it to finish.");
}

TEST(AgentInPane, ClosingRemembersConversationAndDraft) {
    test::TempDir dir;
    // The hook belongs to the whole program and refers to this test's own folder, so it is
    // replaced by empty hooks at the end, before the folder goes.
    agent::convo::set_store_hooks({.data_dir = [&] { return dir.path(); }});
    std::filesystem::path convo =
        dir.write("c1.json", records::serialize_saved_conversation(records::SavedConversation{.title = "saved"}));
    Pane pane = app::new_pane(1);
    pane.agent = agent::session::new_agent_session(pane.cwd, std::nullopt, 1);
    pane.agent->file_path = convo;
    pane.agent->input = "fix the tests";
    pane.agent->title = "first";
    start_agent_in_pane(pane, "hello");  // saves and closes the idle agent first
    ASSERT_TRUE(pane.agent);
    EXPECT_EQ(agent::testing::user_prompts(*pane.agent), std::vector<std::string>{"hello"});
    // Putting the agent away leaves two traces: its path and title in the list, and its unsent
    // input as a draft under the same path. The pane goes on naming that conversation as its last,
    // though a new agent has taken its place.
    ASSERT_EQ(pane.conversations.size(), 1u);
    EXPECT_EQ(pane.conversations[0].second, "first");
    EXPECT_EQ(pane.conversation_drafts.at(convo), "fix the tests");
    EXPECT_EQ(pane.pane_conversation, convo);
    EXPECT_EQ(last_conversation_ref(pane), convo);

    agent::session::RepaintRequest repaint;
    agent::session::poll_turn(*pane.agent, repaint);  // no turn engine here: the turn ends at once
    open_and_settle(pane, convo);  // the agent with a prompt is saved and put away first
    ASSERT_EQ(pane.conversations.size(), 2u);
    // This agent was never given a file, so saving it chose one in the store's own folder under
    // the hooked data directory.
    EXPECT_EQ(pane.conversations[1].first.parent_path(), dir / "accounts" / "local" / "conversations");
    ASSERT_TRUE(pane.agent);
    EXPECT_EQ(pane.agent->file_path, convo);
    EXPECT_EQ(pane.agent->input, "fix the tests");
    // Reopening moves the draft back into the input and drops the stored copy.
    EXPECT_FALSE(pane.conversation_drafts.contains(convo));

    pane.agent->input = "   ";
    pane.agent->title = "second";
    pane.agent->background_view = true;
    open_conversation_in_pane(pane, convo);  // already shown: only brought back
    EXPECT_FALSE(pane.agent->background_view);
    EXPECT_TRUE(pane.agent->focus_input);
    close_agent_session(pane);
    EXPECT_FALSE(pane.agent);
    // Closing a conversation the list already holds updates its entry in place: there are still
    // two, and the first now has the new title.
    ASSERT_EQ(pane.conversations.size(), 2u);
    EXPECT_EQ(pane.conversations[0].second, "second");
    EXPECT_FALSE(pane.conversation_drafts.contains(convo)) << "a blank input stores no draft";

    // With no earlier agent to fall back on, a failed open leaves the pane without one and reports
    // through the pane's notice.
    open_and_settle(pane, dir / "missing.json");
    EXPECT_FALSE(pane.agent);
    ASSERT_TRUE(pane.notice);
    EXPECT_TRUE(pane.notice->first.starts_with("Couldn't open this conversation — the file could not be read"))
        << pane.notice->first;
    forget_conversations(pane);
    EXPECT_TRUE(pane.conversations.empty());
    EXPECT_FALSE(last_conversation_ref(pane));
    agent::convo::set_store_hooks({});
}

TEST(AgentInPane, AConversationThatWillNotOpenLeavesThePanesAgent) {
    test::TempDir dir;
    agent::convo::set_store_hooks({.data_dir = [&] { return dir.path(); }});
    Pane pane = app::new_pane(1);
    pane.agent = agent::session::new_agent_session(pane.cwd, std::nullopt, 1);
    pane.agent->input = "half-typed";
    agent::testing::add_answer(*pane.agent, "Earlier answer.");
    dir.write("broken.json", "{ not json");
    open_conversation_in_pane(pane, dir.path() / "broken.json");
    ASSERT_TRUE(pane.agent && agent::session::is_opening(*pane.agent));
    // This overwrites the input shown while the file is being read, yet the failed open gives back
    // both texts, the old draft first and the new typing after a line break.
    pane.agent->input = "typed while it opened";
    ASSERT_TRUE(agent::testing::poll_until_opened(*pane.agent));
    settle_resume(pane);
    ASSERT_TRUE(pane.agent) << "the agent was closed for a conversation that never opened";
    EXPECT_EQ(pane.agent->input, "half-typed\ntyped while it opened");
    EXPECT_EQ(agent::testing::items_of<records::ChatItem::Assistant>(*pane.agent).size(), 1u);
    // As the pane still has an agent, the failure is shown in that agent's status line. Nothing
    // was put away, so the list of conversations stays empty.
    ASSERT_TRUE(pane.agent->attach_status);
    EXPECT_TRUE(pane.agent->attach_status->text.starts_with("Couldn't open this conversation — the file is damaged: "))
        << pane.agent->attach_status->text;
    EXPECT_EQ(pane.agent->attach_status->text.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(pane.conversations.empty());
    agent::convo::set_store_hooks({});
}

// The file is read on a worker: the test holds the read until it lets it
// go, and meanwhile the pane's polls return, the pane shows the conversation
// opening and takes typing, but sends nothing.
TEST(AgentInPane, AConversationIsReadOnAWorkerWhileThePaneRuns) {
    test::TempDir dir;
    agent::convo::set_store_hooks({.data_dir = [&] { return dir.path(); }});
    const std::filesystem::path file = dir.path() / "big.json";
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future can be copied into the reader below, which a plain one cannot.
    std::shared_future<void> opened_gate = gate->get_future().share();
    agent::session::set_resume_reader([opened_gate](const std::filesystem::path& path) {
        opened_gate.wait();
        return agent::session::load_resumed_conversation(path);
    });
    Pane pane = app::new_pane(1);
    // The file does not exist yet. It is written further down, while the reader is still held at
    // the gate.
    open_conversation_in_pane(pane, file);
    ASSERT_TRUE(pane.agent && agent::session::is_opening(*pane.agent));
    // The gate opens after this loop, so a poll that waited for the worker would hang here.
    for (int frame = 0; frame < 5; ++frame) {
        agent::session::RepaintRequest repaint;
        agent::session::poll_turn(*pane.agent, repaint);
        settle_resume(pane);
        ASSERT_TRUE(repaint.after) << "an opening conversation keeps the frames coming";
    }
    pane.agent->input = "and then?";
    EXPECT_FALSE(agent::session::submit_prompt(*pane.agent, "and then?", "/"));
    EXPECT_TRUE(agent::session::is_opening(*pane.agent));

    records::SavedConversation saved{.title = "Long one", .created_epoch = 1700000000};
    for (int i = 0; i < 2000; ++i) agent::testing::append_exchange(saved.items, i);
    { std::ofstream(file) << records::serialize_saved_conversation(saved); }
    // The stream above is closed by its own braces, so the worker finds the complete file once it
    // is let go.
    gate->set_value();
    const bool opened = agent::testing::poll_until_opened(*pane.agent);
    // Reset before the result is asserted, so a failure cannot leave the gated reader in place for
    // later tests.
    agent::session::set_resume_reader({});
    ASSERT_TRUE(opened);
    settle_resume(pane);
    ASSERT_TRUE(pane.agent);
    EXPECT_EQ(pane.agent->title, "Long one");
    EXPECT_EQ(pane.agent->input, "and then?") << "what was typed meanwhile stays";
    EXPECT_EQ(pane.agent->items.size(), saved.items.size() + 1) << "the transcript and the resume note";
    EXPECT_EQ(pane.agent->file_path, file);
    EXPECT_EQ(pane.pane_conversation, file);
    agent::convo::set_store_hooks({});
}

} // namespace
} // namespace qov::pane

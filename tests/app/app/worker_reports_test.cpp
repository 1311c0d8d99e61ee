// tests/app/app/worker_reports_test.cpp
#include "app/src/app/worker_reports.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/app/orchestration.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/worker_notes.hpp"
#include "app/src/app/session_menu/orchestration_strip.hpp"
#include "app/src/app/session_menu/runs_dashboard.hpp"
#include "app/src/core/notifications.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/run_command.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

using agent::session::WorkerNoteKind;
using agent::testing::add_answer;
using agent::testing::items_of;
using Note = records::ChatItem::WorkerNote;

// Tab 0: the orchestrator (pane 0); tab 1: its worker (pane 1), an agent pane.
struct Fleet {
    // A new workspace already has tab 0 with pane 0, which the constructor turns into the lead.
    Workspace ws = new_workspace();
    pane::FrameContext ctx;

    // The order matters: the worker's pane must exist before its id can go into the session and
    // into the lead's list. That id is 1, the number the tests below use for the worker.
    Fleet() {
        orchestrator().agent = agent::session::new_orchestrator_session("/", std::nullopt, 0);
        std::uint64_t id = open_background_pane(ws, std::nullopt);
        worker_pane().agent = agent::session::new_worker_session("/", id, "m", "task");
        orchestrator().agent->workers.push_back(agent::session::WorkerEntry{.name = "w1", .pane = id});
    }
    pane::Pane& orchestrator() { return first_leaf(ws.tabs[0].root); }
    // Looked up by tab index on each call, so it stays right when more tabs are added. It must not
    // be called once the worker's tab has been closed.
    pane::Pane& worker_pane() { return first_leaf(ws.tabs[1].root); }
    agent::session::AgentSession& lead() { return *orchestrator().agent; }
    // The kinds in the order the notes were added, so a comparison checks the order and the number
    // of reports as well as their kinds.
    std::vector<agent::session::WorkerNoteKind> kinds() {
        std::vector<agent::session::WorkerNoteKind> kinds;
        for (const Note& note : notes()) kinds.push_back(note.kind);
        return kinds;
    }
    std::vector<Note> notes() { return items_of<Note>(lead()); }
    // Runs the orchestration step alone, without drawing and without reading from any shell. A
    // test with a real command has to pump the panes itself.
    void frame() { orchestration_frame_step(ws, ctx); }
};

TEST(WorkerReports, BlockedResumedComplete) {
    Fleet fleet;
    agent::session::AgentSession& worker = *fleet.worker_pane().agent;
    worker.busy = true;
    // The two numbers are the tokens in and out, whose sum the lead shows for the worker: 100 + 20
    // here. The second answer adds 5 + 5, which makes the 130 at the end.
    add_answer(worker, "", 100, 20);
    fleet.frame();
    EXPECT_TRUE(fleet.notes().empty()) << "busy is what a new worker already reported";
    EXPECT_EQ(fleet.lead().workers[0].tokens, 120u);

    auto turn = agent::testing::wait_for_approval(worker, "make");
    // The step runs twice in the same state. A report belongs to a change, so the second frame
    // must not add another Blocked note.
    fleet.frame();
    fleet.frame();
    // The reply is gone while busy is still set, so the worker is back at work and this counts as
    // Resumed, not as an end.
    worker.approval_reply.reset();
    fleet.frame();
    worker.busy = false;
    // Line breaks, tabs and repeated blanks shrink to single blanks in the note, and the ends are
    // trimmed, which turns this text into "all done".
    add_answer(worker, "  all\n\tdone  ", 5, 5);
    fleet.frame();
    fleet.frame();
    EXPECT_EQ(fleet.kinds(), (std::vector<agent::session::WorkerNoteKind>{agent::session::WorkerNoteKind::Blocked, agent::session::WorkerNoteKind::Resumed,
                                                          agent::session::WorkerNoteKind::Complete}));
    EXPECT_EQ(fleet.notes()[0].detail, "waiting for approval/attention");
    EXPECT_EQ(fleet.notes()[2].detail, "all done");
    EXPECT_EQ(fleet.lead().workers[0].tokens, 130u);
}

// A worker's failed turn is its end everywhere: the lead's note carries the
// error (it said "Complete: Task completed"), the strip's row and hover card
// say Failed (they stayed "In progress"), the toast is no "Agent finished".
TEST(WorkerReports, AFailedTurnIsTheWorkersEndEverywhere) {
    Fleet fleet;
    agent::session::AgentSession& worker = *fleet.worker_pane().agent;
    // The test holds the sending end and so plays the part of the running turn: what it sends is
    // what the worker's next poll reads.
    auto [sender, receiver] = platform::make_channel<agent::turn::TurnEvent>();
    worker.events = std::move(receiver);
    worker.busy = true;
    // A frame with the worker busy comes first, so that the stop later on is a change the step can
    // report.
    fleet.frame();
    core::NotificationCentre centre;
    // Feeds the worker's rows to the notification centre as they stand at the time of the call. It
    // is called once while the worker is busy and once after the failure, because the centre
    // decides on a notification by comparing with what it saw before.
    const auto attention = [&] {
        std::vector<AttentionRow> rows;
        collect_attention_items(fleet.ws.tabs[1].root, "w", 1, rows);
        std::vector<core::AttentionItem> items;
        // Activity is capped at 2 before the cast, so a larger number cannot become a value
        // outside the range used here.
        for (AttentionRow& row : rows)
            items.push_back({row.tab_label, row.summary, row.pane_id, row.tab_index, true,
                             static_cast<core::AttentionState>(std::min<std::uint8_t>(row.activity, 2)), row.failure});
        core::update_notifications(centre, items, 0, std::chrono::steady_clock::now());
    };
    attention();
    (void)sender.send(agent::turn::TurnEvent::Error{"relay error: 500 Internal Server Error"});
    agent::session::RepaintRequest repaint;
    // Takes in the error and ends the turn. It has to come before the frame and the second look at
    // the rows, since both read the state it leaves behind.
    agent::session::poll_turn(worker, repaint);
    ASSERT_FALSE(worker.busy);
    fleet.frame();
    attention();

    ASSERT_EQ(fleet.kinds(), (std::vector<agent::session::WorkerNoteKind>{agent::session::WorkerNoteKind::Failed}));
    EXPECT_EQ(fleet.notes()[0].detail, "relay error: 500 Internal Server Error");
    EXPECT_EQ(fleet.lead().workers[0].status, agent::session::WorkerStatus::Failed);
    const auto rows = orchestration_rows(fleet.ws, fleet.orchestrator().id);
    ASSERT_TRUE(rows);
    // Row 0 is the lead itself and row 1 its worker.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(worker_status_text((*rows)[1].status), "Failed");
    EXPECT_EQ((*rows)[1].error, "relay error: 500 Internal Server Error");
    // One entry in all: the first call, with the worker still busy, left nothing behind.
    ASSERT_EQ(centre.items.size(), 1u);
    EXPECT_EQ(centre.items[0].kind, core::NotificationKind::AgentFailed);
    EXPECT_EQ(core::notification_heading(centre.items[0].kind), "Agent failed");
    EXPECT_EQ(centre.items[0].text, "relay error: 500 Internal Server Error");
    // The report text, the strip, the toast and the list of runs all have to give the same error,
    // so each is checked for it and not just for the word failed.
    EXPECT_TRUE(agent::session::worker_status_text(worker).starts_with("status: FAILED\nerror: relay error: 500"));
    std::vector<AgentPaneRow> live;
    collect_agent_panes(fleet.ws.tabs[1], 1, live);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(agent_run_subtitle(live[0]).starts_with("failed — relay error: 500")) << agent_run_subtitle(live[0]);
}

TEST(WorkerReports, ClosedPaneFailsOnce) {
    Fleet fleet;
    fleet.worker_pane().agent->busy = true;
    fleet.frame();
    // The worker is pane 1. It was busy and never reported an end, so losing the pane is its end.
    // The second frame after it checks that the loss is told once.
    close_pane(fleet.ws, 1);
    fleet.frame();
    fleet.frame();
    EXPECT_EQ(fleet.kinds(), (std::vector<agent::session::WorkerNoteKind>{agent::session::WorkerNoteKind::Failed}));
    EXPECT_EQ(fleet.notes()[0].detail, "its pane was closed/died before finishing");

    // This part calls the report function directly on a small tree. The lead is pane 5 and its
    // worker is pane 6, which appears in none of the state maps and so counts as closed.
    pane::PaneTree tree = leaf(new_pane(5));
    pane::Pane& lead = first_leaf(tree);
    lead.agent = agent::session::new_orchestrator_session("/", std::nullopt, 5);
    // The mark remembers what was last reported for this worker; 2 is the value left after a
    // blocked note.
    lead.agent->workers.push_back(agent::session::WorkerEntry{.name = "w", .pane = 6, .mark = 2});
    std::vector<RestartRecord> restarts;
    report_worker_outcomes(tree, PaneStateMaps{}, {}, restarts);
    EXPECT_TRUE(items_of<Note>(*lead.agent).empty()) << "after a blocked note, a closed pane says nothing more";
}

// A resumed lead's list names panes of an earlier run: pane 1 is now an
// unrelated agent and pane 77 is gone. Neither is reported, pruned or open
// to the lead's keys, and the next save still lists both.
TEST(WorkerReports, AResumedLeadKeepsItsRestoredWorkers) {
    Fleet fleet;
    agent::session::AgentSession& lead = fleet.lead();
    lead.workers.clear();
    for (std::uint64_t pane : {std::uint64_t{1}, std::uint64_t{77}}) {
        agent::session::WorkerEntry entry{.name = "old-" + std::to_string(pane), .pane = pane};
        // This flag alone sets the entries apart. Pane ids start again in each run, so pane 1 does
        // exist here but has nothing to do with the entry that names it.
        entry.restored = true;
        lead.workers.push_back(entry);
    }
    // Gives pane 1 an answer with 20 tokens. If the lead took the pane for its old worker, there
    // would be a note and the entry's tokens would not stay at 0.
    add_answer(*fleet.worker_pane().agent, "unrelated work", 10, 10);
    // Several frames, since an entry might be reported in one and pruned in a later one.
    for (int i = 0; i < 3; ++i) fleet.frame();
    EXPECT_TRUE(fleet.notes().empty()) << "no outcome reported for an earlier run's worker";
    ASSERT_EQ(lead.workers.size(), 2u) << "nothing pruned";
    EXPECT_EQ(lead.workers[0].tokens, 0u);
    EXPECT_EQ(agent::session::saved_conversation_of(lead, 0).worker_panes.size(), 2u);

    std::optional<std::pair<std::size_t, std::uint64_t>> owner;
    // Asks who owns pane 1. The lead's list does name it, but a restored entry gives no control
    // over the pane.
    find_worker_owner(fleet.ws.tabs[0].root, 1, 0, owner);
    EXPECT_FALSE(owner) << "the unrelated pane has no lead";
}

TEST(WorkerReports, PdfsShownOnce) {
    Fleet fleet;
    fleet.worker_pane().agent->items.push_back(records::ChatItem{records::ChatItem::Pdf{"/out/report.pdf", "builtin"}});
    fleet.frame();
    // The worker keeps the item in its list, so the second frame meets it again and must know that
    // it has been shown.
    fleet.frame();
    const auto pdfs = items_of<records::ChatItem::Pdf>(fleet.lead());
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].path, "/out/report.pdf");
    const auto notes = fleet.notes();
    // Counted by text, as the lead may hold other notes. The note gives the file name, while the
    // item keeps the full path.
    std::size_t pdf_notes = std::count_if(notes.begin(), notes.end(),
                                          [](const Note& n) { return n.detail == "Created PDF: report.pdf"; });
    EXPECT_EQ(pdf_notes, 1u);
}

// Only the shell's own error line for the worker's program counts; the same
// words printed by a worker that started (or about another program) do not.
TEST(WorkerReports, LaunchFailureWordings) {
    // An output of 80 bytes or more: the pane's echo of the command, then the line.
    const auto long_output = [](std::string_view command, std::string_view line) {
        // The padding alone is over 80 bytes, so the short-output rule cannot decide these cases
        // and the last line has to.
        return std::string(100, 'x') + "\n$ " + std::string(command) + "\n" + std::string(line);
    };
    // Output this short counts as a failed launch whatever it says. A long output with no error
    // line, two checks below, does not.
    EXPECT_TRUE(is_launch_failure("", "claude"));
    EXPECT_TRUE(is_launch_failure("short output", "claude"));
    EXPECT_FALSE(is_launch_failure(long_output("claude -p 'task'", ""), "claude -p 'task'"));
    struct Case {
        const char* line;
        const char* command;
        bool is_failure;
    };
    // A line counts when it has the form of a shell's own message and names exactly the program
    // that was started. An assignment in front, as in "CI=1 claude", is skipped to find that
    // program. "claude-helper" is another name, "npm" another program, and the same words in the
    // middle of a sentence are the worker's own text.
    const Case cases[] = {
        {"sh: 1: claude: not found", "claude -p 'task'", true},
        {"/bin/dash: 1: claude: not found", "claude -p 'task'", true},
        {"bash: claude: command not found", "claude -p 'task'", true},
        {"bash: line 1: claude: command not found", "claude -p 'task'", true},
        {"zsh: command not found: claude", "claude -p 'task'", true},
        {"fish: Unknown command: claude", "claude -p 'task'", true},
        {"zsh: no such file or directory: ./codex", "./codex --full-auto 'x'", true},
        {"bash: ./codex: No such file or directory", "./codex --full-auto 'x'", true},
        {"bash: claude: command not found", "CI=1 claude -p 'task'", true},
        {"'codex' is not recognized as an internal or external command,", "codex", true},
        {"claude : The term 'claude' is not recognized as the name of a cmdlet, function", "claude", true},
        {"Error: Unknown command: deploy", "claude -p 'task'", false},
        {"grep: notes.txt: No such file or directory", "claude -p 'task'", false},
        {"bash: npm: command not found", "claude -p 'task'", false},
        {"sh: 1: claude-helper: not found", "claude -p 'task'", false},
        {"I fixed the 'claude: command not found' error in the build script", "claude -p 'task'", false},
        {"the test printed: bash: claude: command not found", "claude -p 'task'", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_launch_failure(long_output(c.command, c.line), c.command), c.is_failure)
            << c.line << " after " << c.command;
    }
    EXPECT_EQ(worker_task_from_command("claude -p 'fix it' --x"), "fix it");
    // Inside single quotes the shell writes a quote as '\'', which has to be turned back into one.
    // A command with no quoted part, like the one below, is its own task.
    EXPECT_EQ(worker_task_from_command("codex --full-auto 'don'\\''t stop'"), "don't stop");
    EXPECT_EQ(worker_task_from_command("amp"), "amp");
}

// A command-line worker whose program is missing, or exits 1 at once with no
// output of its own, in a real dash: one restart as a built-in agent worker
// on the same task, recorded in replaced_panes, never restarted again. The
// failing one went unseen: the echoed command line counted as its output.
TEST(WorkerReports, FailedLaunchRestartsOnce) {
    // The task is long on purpose: with a program in front, the echoed command line is over 80
    // bytes by itself. That echo must not count as output of the worker, or the failure would be
    // missed.
    const std::string task = "write the docs for every module of the parser, the lexer and the code generator";
    // The first program cannot be found by the shell. The second one exists, prints nothing and
    // exits with 1. Both have to lead to the same restart.
    for (const std::string program : {"qov-missing-harness-xyz", "false"}) {
        SCOPED_TRACE(program);
        test::ScopedEnv env;
        env.set("SHELL", "/bin/dash");
        test::TempDir dir;
        // A new fleet for each program, so replaced_panes starts empty and the new entry is at
        // index 1 both times.
        Fleet fleet;
        std::uint64_t cli = open_background_pane(fleet.ws, dir.path());
        pane::Pane& cli_pane = first_leaf(fleet.ws.tabs.back().root);
        std::string command = program + " -p '" + task + "'";
        ASSERT_EQ(pane::run_command_in_pane(cli_pane, command, fleet.ctx), pane::RunOutcome::Started);
        // The command is stored with the entry, as the check needs it to tell the echoed line from
        // real output and to know which program an error line must name. The task is what the
        // substitute will be given.
        fleet.lead().workers.push_back(agent::session::WorkerEntry{.name = "cli", .task = task, .pane = cli, .harness = agent::session::HarnessChoice::Claude, .command = command});

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The loop ends when the lead has replaced the pane. Each round first reads from the
        // shells and then runs the step, so the step sees the newest output and exit code. After
        // it cli_pane must not be used, as its pane is closed.
        while (fleet.ws.replaced_panes.empty() && std::chrono::steady_clock::now() < deadline) {
            for (pane::Tab& tab : fleet.ws.tabs) pump_panes(tab.root, fleet.ctx, std::nullopt);
            fleet.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(fleet.ws.replaced_panes.size(), 1u);
        // The map leads from the closed pane's id to the new one, so an id noted earlier can still
        // be followed.
        std::uint64_t substitute = fleet.ws.replaced_panes.at(cli);
        EXPECT_EQ(find_pane_anywhere(fleet.ws, cli), nullptr) << "the failed pane is closed";
        pane::Pane* replacement = find_pane_anywhere(fleet.ws, substitute);
        ASSERT_NE(replacement, nullptr);
        ASSERT_TRUE(replacement->agent);
        EXPECT_EQ(agent::testing::user_prompts(*replacement->agent), std::vector<std::string>{task});
        EXPECT_EQ(replacement->agent->model, "auto");
        EXPECT_EQ(replacement->cwd, dir.path());
        // The entry is changed in place: index 1 is still the same worker, now with another pane
        // and harness, and the lead's list does not grow.
        const agent::session::WorkerEntry& record = fleet.lead().workers[1];
        EXPECT_EQ(record.pane, substitute);
        EXPECT_EQ(record.harness, agent::session::HarnessChoice::QovAgent);
        ASSERT_FALSE(fleet.notes().empty());
        EXPECT_EQ(fleet.notes().back().detail,
                  "CLI harness failed to start (command not found) — auto-substituted with a qov-agent worker on the same task");

        std::size_t tabs = fleet.ws.tabs.size();
        for (int i = 0; i < 5; ++i) fleet.frame();  // the idle, silent substitute is not restarted again
        EXPECT_EQ(fleet.ws.tabs.size(), tabs);
        EXPECT_EQ(fleet.ws.replaced_panes.size(), 1u);
    }
}

// A command that exits 0 did its work, however little it printed; one that
// printed its own output before failing is a failed worker, not a launch.
TEST(WorkerReports, LaunchNeedsANonZeroExitWithoutOutput) {
    // The outcome is the output and the exit code. Both must fit: a code other than 0, and output
    // that is short or ends in a launch error. Without a code the command has no known end and is
    // not judged.
    EXPECT_TRUE(is_failed_launch({"", 1}, "claude -p 'x'"));
    EXPECT_TRUE(is_failed_launch({"bash: claude: command not found", 127}, "claude -p 'x'"));
    EXPECT_FALSE(is_failed_launch({"", 0}, "claude -p 'x'"));
    EXPECT_FALSE(is_failed_launch({"", std::nullopt}, "claude -p 'x'"));
    // 200 bytes with no launch error among them are the worker's own output, so an exit code of 1
    // here is a failure of its work.
    EXPECT_FALSE(is_failed_launch({std::string(200, 'x'), 1}, "claude -p 'x'"));
}

// A resumed lead's workers from the earlier run are ended, not running
// workers without panes: the strip said "In progress" for each.
TEST(WorkerReports, AResumedLeadsWorkersShowAsEnded) {
    test::TempDir dir;
    Fleet fleet;
    fleet.lead().title = "lead";
    // No pane has this id, as would be the case for a worker of an earlier run.
    fleet.lead().workers[0].pane = 99;
    const std::filesystem::path file = dir / "lead.json";
    // Goes through a file and back, because it is the reading that marks the workers as ended; a
    // copy in memory would keep their status.
    ASSERT_TRUE(agent::convo::write_saved_conversation(file, agent::session::saved_conversation_of(fleet.lead(), 1)));
    std::optional<agent::session::AgentSession> resumed = agent::testing::resume_conversation(file, dir.path(), 0);
    ASSERT_TRUE(resumed);
    ASSERT_EQ(resumed->workers.size(), 1u);
    EXPECT_EQ(resumed->workers[0].status, agent::session::WorkerStatus::Ended);
    // The strip's rows are built from the workspace, so the resumed session has to sit in the
    // lead's pane before they are asked for.
    fleet.orchestrator().agent = std::move(*resumed);
    const auto rows = orchestration_rows(fleet.ws, fleet.orchestrator().id);
    ASSERT_TRUE(rows);
    // The worker still has its row although its pane is gone: the lead first, then the ended
    // worker.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(worker_status_text((*rows)[1].status), "Ended");
}

} // namespace
} // namespace qov::app

// tests/app/app/orchestration_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/app/orchestration.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/src/agent/turn/orchestrate.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "platform/src/process.hpp"

namespace qov::app {
namespace {

using agent::turn::PaneOp;
using agent::turn::PaneOpKind;

constexpr std::string_view kPrefix = kSubstitutedPrefix;

// An orchestrator in pane 0 (tab 0) whose requests the frame answers.
class Orchestration : public ::testing::Test {
protected:
    // HOME is the temp directory, which is why panes working there are listed with ~ as their
    // directory. The workspace member is built before this runs, so the lead's directory and
    // session are filled in here.
    void SetUp() override {
        env_.set("SHELL", "/bin/sh");
        env_.set("HOME", dir_.path().string());
        lead().cwd = dir_.path();
        lead().agent = agent::session::new_orchestrator_session(dir_.path(), std::nullopt, 0);
    }
    // Looked up afresh on each call, because opening panes grows the tab list and may move the
    // panes it holds.
    pane::Pane& lead() { return first_leaf(ws_.tabs[0].root); }

    // Queues one request per operation, each with its own reply channel, runs a single frame step
    // and collects the answers in the order asked. Nothing waits here: an operation not answered
    // within that step comes back as "<no reply>".
    std::vector<std::string> ask(std::vector<agent::turn::PaneOp> ops) {
        std::vector<platform::Receiver<std::string>> replies;
        for (agent::turn::PaneOp& op : ops) {
            auto [tx, rx] = platform::make_channel<std::string>();
            // The sender moves into the request, so the frame step holds the only end that can
            // answer.
            lead().agent->pane_requests.push_back(agent::turn::PaneRequest{std::move(op), std::move(tx)});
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

    // Members are destroyed in reverse order, so the workspace and its panes go before the temp
    // directory they work in, and the environment goes last.
    test::ScopedEnv env_;
    test::TempDir dir_;
    Workspace ws_ = new_workspace();
    pane::FrameContext ctx_;
};

TEST_F(Orchestration, OpenAndSpawnBackgroundPanes) {
    auto replies = ask({agent::turn::PaneOp{.kind = PaneOpKind::OpenPane},
                        agent::turn::PaneOp{.kind = PaneOpKind::OpenPane, .command = "echo hi"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SpawnAgent, .model = "m1", .task = "a"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SpawnAgent, .model = "m2", .task = "b"}});
    // The lead has id 0, so the four new panes are numbered 1 to 4 in the order they were asked
    // for.
    EXPECT_EQ(replies[0], "Opened background pane id 1.");
    EXPECT_EQ(replies[1], "Opened background pane id 2\n running `echo hi`.");
    EXPECT_EQ(replies[2], "Spawned background worker agent (pane id 3, model m1). Poll it with read_agent(3).");
    EXPECT_EQ(replies[3], "Spawned background worker agent (pane id 4, model m2). Poll it with read_agent(4).");
    ASSERT_EQ(ws_.tabs.size(), 5u);
    // Background panes must not take the user's view away from the lead's tab.
    EXPECT_EQ(ws_.active_tab, 0u);
    // Each new pane gets a tab of its own, so tab i holds pane i and the total is five with the
    // lead's.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_TRUE(ws_.tabs[i].background);
        EXPECT_EQ(first_leaf(ws_.tabs[i].root).cwd, dir_.path()) << "the requester's directory";
    }
    EXPECT_TRUE(first_leaf(ws_.tabs[2].root).session) << "the command runs";
    EXPECT_EQ(agent::testing::user_prompts(*first_leaf(ws_.tabs[4].root).agent), std::vector<std::string>{"b"});
}

// A run that never started is no "running" reply: the agent hears why.
TEST_F(Orchestration, OpenPaneRepliesWithARefusedOrFailedRun) {
    // A command of nothing but whitespace still opens the pane, but it must leave no block behind
    // and the reply has to give the reason.
    auto refused = ask({agent::turn::PaneOp{.kind = PaneOpKind::OpenPane, .command = " \t "}});
    EXPECT_EQ(refused[0], "Opened background pane id 1.\n<pane 1 ran nothing: the command is blank>");
    EXPECT_TRUE(first_leaf(ws_.tabs[1].root).blocks.empty());

    lead().cwd = dir_.path() / "gone";  // the new pane starts there, and the spawn fails
    auto failed = ask({agent::turn::PaneOp{.kind = PaneOpKind::OpenPane, .command = "echo hi"}});
    // The error text in the middle comes from the system, so only the start and the end of the
    // reply are fixed.
    EXPECT_TRUE(failed[0].starts_with("Opened background pane id 2.\n<pane 2 could not start the command: error: "))
        << failed[0];
    EXPECT_TRUE(failed[0].ends_with(">")) << failed[0];
    EXPECT_EQ(failed[0].find("running"), std::string::npos);
    // The lead's tab and the panes of both attempts: a failed start leaves its pane open, with no
    // session in it.
    ASSERT_EQ(ws_.tabs.size(), 3u);
    EXPECT_FALSE(first_leaf(ws_.tabs[2].root).session);
}

TEST_F(Orchestration, ListReadAndSendToFakePanes) {
    open_background_pane(ws_, dir_.path());  // pane 1, tab 1
    pane::Pane& terminal = first_leaf(ws_.tabs[1].root);
    shell::Block block;
    block.command = "ls";
    // Terminal output ends its lines with \r\n. The reads below expect plain \n and no newline at
    // the end, so this comes back as "$ ls\na\nb".
    block.output = "a\r\nb\r\n";
    shell::finish_block(block, 0);
    terminal.blocks.push_back(block);
    // Sends are accepted only for panes in the lead's worker list. Without this entry the sends to
    // pane 1 would be refused before reaching the answers tested here.
    lead().agent->workers.push_back({.name = "ls", .pane = 1});

    // The requests are answered in order within one frame, and the order matters. The reads come
    // before sleep 30 and so see only the finished ls, while the last send comes after it and
    // finds the pane busy.
    auto replies = ask({agent::turn::PaneOp{.kind = PaneOpKind::ListPanes},
                        agent::turn::PaneOp{.kind = PaneOpKind::ReadPane, .pane = 1},
                        agent::turn::PaneOp{.kind = PaneOpKind::ReadPane, .pane = 99},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendKeys, .pane = 99, .text = "x"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendAgent, .pane = 99, .text = "x"},
                        agent::turn::PaneOp{.kind = PaneOpKind::ReadAgent, .pane = 99},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendAgent, .pane = 1, .text = "x"},
                        agent::turn::PaneOp{.kind = PaneOpKind::ReadAgent, .pane = 1},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendKeys, .pane = 1, .text = "sleep 30"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendKeys, .pane = 1, .text = "echo again"}});
    EXPECT_EQ(replies[0], "Open panes:\n- id 0 | tab 0 | qov-agent | ~\n- id 1 | tab 1 | terminal | ~\n");
    EXPECT_EQ(replies[1], "$ ls\na\nb");
    // An unknown id is worded by the kind of request: pane operations say "Pane 99", agent
    // operations "Worker pane 99".
    EXPECT_EQ(replies[2], "Pane 99 not found.");
    EXPECT_EQ(replies[3], "Pane 99 not found.");
    EXPECT_EQ(replies[4], "Worker pane 99 not found.");
    EXPECT_EQ(replies[5], "Worker pane 99 not found.");
    EXPECT_EQ(replies[6], "Pane 1 is not a Qov-agent worker.");
    // Asked to read a pane without an agent, read_agent gives the terminal's text, the same as
    // read_pane does, whereas send_agent refuses it.
    EXPECT_EQ(replies[7], "$ ls\na\nb");
    EXPECT_EQ(replies[8], "ran `sleep 30` in pane 1");
    EXPECT_EQ(replies[9], "<pane 1 is busy running a command; nothing was run>");
}

TEST_F(Orchestration, SubstitutedTargetsCarryThePrefix) {
    std::uint64_t substitute = open_background_pane(ws_, dir_.path());
    first_leaf(ws_.tabs[1].root).agent = agent::session::new_worker_session(dir_.path(), substitute, "auto", "task");
    // Maps the closed pane's id to its successor, so a request for 7 is carried out on pane 1.
    ws_.replaced_panes[7] = substitute;  // pane 7 was the failed worker, long closed
    // The list holds the new id and not 7, so a send to 7 passes as the lead's own only if the id
    // is replaced before the ownership check.
    lead().agent->workers.push_back({.name = "task", .pane = substitute});

    auto replies = ask({agent::turn::PaneOp{.kind = PaneOpKind::ReadAgent, .pane = 7},
                        agent::turn::PaneOp{.kind = PaneOpKind::ReadPane, .pane = 7},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendKeys, .pane = 7, .text = "go on"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendAgent, .pane = 7, .text = "and more"}});
    // The substitute still works on its task, so nothing more reaches it.
    const std::string busy = "Worker in pane 1 is busy; nothing was sent. Poll it with read_agent and send again when it is idle.";
    EXPECT_EQ(replies[0], std::string(kPrefix) + "status: RUNNING\n<no response yet>");
    EXPECT_EQ(replies[1], std::string(kPrefix) + "status: RUNNING\n<no response yet>");
    // Sending keys to a pane with a working agent gives the same busy answer as send_agent;
    // nothing is typed into a shell.
    EXPECT_EQ(replies[2], std::string(kPrefix) + busy);
    EXPECT_EQ(replies[3], std::string(kPrefix) + busy);
    // The task it was started with is still the only prompt, so neither message was queued for
    // later.
    EXPECT_EQ(agent::testing::user_prompts(*first_leaf(ws_.tabs[1].root).agent), std::vector<std::string>{"task"});
}

// Keys typed into a pane the lead did not open would skip the approval its
// own commands need; reading stays open.
TEST_F(Orchestration, SendsReachOnlyPanesTheLeadOpened) {
    // This pane is never put in the lead's worker list, which is what makes it foreign to the
    // lead.
    std::uint64_t stranger = open_background_pane(ws_, dir_.path());
    first_leaf(ws_.tabs[1].root).agent = agent::session::new_worker_session(dir_.path(), stranger, "auto", "task");
    // Pane 0 is the lead's own, and even that one is refused, because the lead did not open it.
    auto replies = ask({agent::turn::PaneOp{.kind = PaneOpKind::SendKeys, .pane = 0, .text = "rm -rf ~"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendKeys, .pane = stranger, .text = "x"},
                        agent::turn::PaneOp{.kind = PaneOpKind::SendAgent, .pane = stranger, .text = "x"},
                        agent::turn::PaneOp{.kind = PaneOpKind::ReadAgent, .pane = stranger}});
    EXPECT_EQ(replies[0], "<pane 0 was not opened by this agent; nothing was sent>");
    EXPECT_EQ(replies[1], "<pane 1 was not opened by this agent; nothing was sent>");
    EXPECT_EQ(replies[2], "<pane 1 was not opened by this agent; nothing was sent>");
    EXPECT_EQ(replies[3], "status: RUNNING\n<no response yet>");
    // The refusal text alone would not show that the command stayed unrun; the empty block list
    // does.
    EXPECT_TRUE(lead().blocks.empty());
    EXPECT_EQ(agent::testing::user_prompts(*first_leaf(ws_.tabs[1].root).agent), std::vector<std::string>{"task"});
}

TEST_F(Orchestration, ReplyToAnEndedTurnIsDropped) {
    {
        auto [tx, rx] = platform::make_channel<std::string>();
        // The sender is copied into the request and outlives this block, while the receiver does
        // not. The frame step therefore answers into a channel nobody reads.
        lead().agent->pane_requests.push_back(agent::turn::PaneRequest{agent::turn::PaneOp{.kind = PaneOpKind::ListPanes}, tx});
    }  // the turn's receiver is gone
    orchestration_frame_step(ws_, ctx_);
    // The request has to leave the queue although its reply went nowhere, or it would be tried
    // again on each frame.
    EXPECT_TRUE(lead().agent->pane_requests.empty());
}

// What `shell -c line` prints on standard output.
std::string shell_output(const std::string& shell, const std::string& line, const std::filesystem::path& bin) {
    platform::SpawnOptions options;
    options.argv = {shell, "-c", line};
    options.env_mode = platform::EnvMode::InheritWithOverrides;
    // The given directory comes first in PATH, so the test's own claude and codex are found before
    // installed ones.
    options.env = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
    options.stdout_mode = platform::StdioMode::Pipe;
    // With no standard input, a program that tries to read gets end of file instead of waiting.
    options.stdin_mode = platform::StdioMode::Null;
    auto process = platform::spawn_process(options);
    // This text equals none of the tasks, so a shell that cannot be started shows up as a mismatch
    // that names it.
    if (!process) return "<no " + shell + ">";
    std::string out;
    char buffer[4096];
    // Reads to the end before waiting for the process. The other way round, a child that filled
    // the pipe would block on writing while this side waited for it to exit.
    for (ssize_t n; (n = ::read(process->stdout_pipe.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    platform::wait_process(*process);
    return out;
}

// A restarted worker gets back the very task its command-line agent was
// started with, whichever POSIX shell ran the line.
TEST(HarnessLines, EveryShellHandsTheTaskOverWhole) {
    test::TempDir bin;
    for (const char* program : {"claude", "codex"}) {
        const std::filesystem::path script = bin.path() / program;
        // The script prints its last argument and nothing else. With three arguments $# is 3, so
        // eval runs last=${3}, and printf '%s' adds no newline that would spoil the comparison.
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is run.
        std::ofstream(script) << "#!/bin/sh\neval \"last=\\${$#}\"\nprintf '%s' \"$last\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // Between them the tasks hold what a shell would otherwise act on: both kinds of quotes,
    // variables, command substitution, backslashes, a newline, a semicolon, history marks, globs
    // and braces. The last one checks text beyond ASCII.
    const std::string tasks[] = {"fix it's bug", "say \"hi\" and $HOME `id` $(id) \\n \\", "'", "''\\''",
                                 "line one\nline two; echo pwned", "!! !$ *.cpp ~ {a,b} %s", "héllo — ünïcode ✓"};
    test::ScopedEnv env;
    env.unset("QOV_TEST_BREAK_CLI");
    for (const char* shell : {"/bin/sh", "/usr/bin/dash", "/bin/bash", "/usr/bin/zsh"}) {
        for (const std::string& task : tasks) {
            for (agent::turn::WorkerHarness harness : {agent::turn::WorkerHarness::Claude, agent::turn::WorkerHarness::Codex}) {
                const std::string line = agent::turn::harness_command_line({.task = task, .harness = harness});
                // Four shells, seven tasks and two harnesses make 56 runs, each of which must
                // print the task byte for byte.
                EXPECT_EQ(shell_output(shell, line, bin.path()), task) << shell << ": " << line;
                // The way back parses the line without a shell, and it must undo the quoting just
                // as exactly.
                EXPECT_EQ(worker_task_from_command(line), task) << line;
            }
        }
    }
}

// A lead agent's turn on the relay: the user's shell in pane 0, the lead in
// pane 1. Its first round spawns two workers and opens a shell pane, asking
// once; the second reads the shell's output and tries to type into pane 0.
class LeadTurn : public test::RelayTest {
protected:
    LeadTurn() {
        env.set("SHELL", "/bin/sh");
        env.set("HOME", temp.path().string());
        env.unset("QOV_TEST_BREAK_CLI");
        // Pane 0 stays the user's plain shell without an agent, so the test can tell whether the
        // lead reached into it.
        first_leaf(ws.tabs[0].root).cwd = temp.path();
        lead_id = open_background_pane(ws, temp.path());
        lead().agent = agent::session::new_agent_orchestrator_session(temp.path(), std::nullopt, lead_id);
    }
    // Dereferenced without a check, so it holds only while the lead's pane is in the second tab.
    pane::Pane& lead() { return *find_pane(ws.tabs[1].root, lead_id); }

    // A pane has a session while a command runs in its shell, so this turns false once the
    // commands in all tabs have ended.
    bool any_command_running() const {
        bool running = false;
        for (const pane::Tab& tab : ws.tabs) for_each_pane(tab.root, [&](const pane::Pane& p) { running = running || p.session; });
        return running;
    }

    Workspace ws = new_workspace();
    std::uint64_t lead_id = 0;
    pane::FrameContext ctx;
};

std::string calls_line(const nlohmann::json& calls) {
    return nlohmann::json{{"event", "tool_calls"}, {"calls", calls}}.dump();
}
nlohmann::json call(const char* id, const char* name, const nlohmann::json& args) {
    // The arguments are dumped to a string first, so they travel as JSON text inside the JSON of
    // the call.
    return {{"id", id}, {"name", name}, {"arguments", args.dump()}};
}

TEST_F(LeadTurn, TwoWorkersAndAShellAskOnceAndRunOnRealPanes) {
    const std::string done = R"({"event":"done","usage":{"prompt_tokens":1,"completion_tokens":1,"cached_tokens":0}})";
    auto stream = [](std::vector<std::string> lines) {
        test::ScriptedReply reply{.content_type = "application/x-ndjson"};
        for (std::string& line : lines) reply.lines.push_back({std::move(line)});
        return reply;
    };
    relay.on("GET", "/health", {.body = "ok"});
    // Each round of the turn takes the next reply. Pane ids are fixed in advance: the user has 0,
    // the lead 1, the two workers get 2 and 3 and the shell 4, which is why the second round can
    // name pane 4 before it exists.
    relay.on_sequence(
        "POST", "/v1/agent/stream",
        {stream({R"({"event":"token","text":"Two writers and a shell.\n"})",
                 calls_line({call("a", "spawn_agent", {{"task", "Write the parser"}}),
                             call("b", "spawn_agent", {{"task", "Write the docs"}, {"model", "m1"}}),
                             call("c", "open_pane", {{"command", "echo worker-output-$((6*7))"}})}),
                 done}),
         stream({calls_line({call("d", "read_pane", {{"pane", 4}}),
                             call("e", "send_keys", {{"pane", 0}, {"text", "touch typed-by-agent"}}),
                             call("f", "send_keys", {{"pane", 4}, {"text", "echo again"}})}),
                 done}),
         stream({R"({"event":"token","text":"All set."})", done})});

    agent::turn::TurnRequest request;
    request.cwd = temp.path();
    request.turn_id = "1700000000-2";
    request.conversation_id = "lead";
    request.mode = agent::turn::AgentMode::OrchestratorAgent;
    request.history = {{.role = "system", .content = "You lead."}, {.role = "user", .content = "Go."}};
    test::FakeTurnServices fakes;
    agent::turn::TurnEventReceiver events = agent::turn::start_turn(std::move(request), fakes.services);

    std::vector<std::string> asked;
    std::vector<agent::turn::TurnEvent::WorkerStarted> started;
    // Pane requests wait here, apart from the lead's own queue, until no shell command is running.
    std::vector<agent::turn::PaneRequest> waiting;
    std::vector<agent::relay::WireMessage> history;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool over = false;
    while (!over && std::chrono::steady_clock::now() < deadline) {
        // What the lead's session does with its events.
        for (auto next = events.try_recv(); next; next = events.try_recv()) {
            using E = agent::turn::TurnEvent;
            if (auto* e = next->get_if<E::SpawnRequest>()) {
                for (const agent::turn::WorkerSpec& w : e->workers) asked.push_back(w.name);
                // Sends the proposed workers back unchanged, which approves them all. The names
                // pile up in asked, so a second question would show as extra entries.
                e->reply.send(e->workers);
            } else if (auto* e = next->get_if<E::PaneRequest>()) {
                waiting.push_back(std::move(*e));
            } else if (auto* e = next->get_if<E::WorkerStarted>()) {
                started.push_back(*e);
                agent::session::WorkerEntry worker;
                worker.name = e->name;
                worker.command = e->task;
                worker.pane = e->pane;
                worker.harness = e->harness;
                // The frame step checks this list when the lead sends keys. If the entry were
                // missing, the send to pane 4 in the second round would be refused like the one to
                // pane 0.
                lead().agent->workers.push_back(worker);
            } else if (auto* e = next->get_if<E::HistoryUpdated>()) {
                history = e->history;
            }
        }
        over = events.try_recv().status == platform::RecvStatus::Disconnected;
        // The frame answers a read once the shell pane's output is in.
        if (!any_command_running()) {
            // Holding the requests back also means that "echo again" does not find pane 4 still
            // busy with its first command.
            for (agent::turn::PaneRequest& r : waiting) lead().agent->pane_requests.push_back(std::move(r));
            waiting.clear();
        }
        orchestration_frame_step(ws, ctx);
        // Takes in what the shells printed and lets finished commands end, as a drawn frame would.
        // Without it the held requests would stay held until the deadline.
        for (pane::Tab& tab : ws.tabs) pump_panes(tab.root, ctx, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(over) << "the turn did not end";
    EXPECT_EQ(relay.requests_to("/v1/agent/stream").size(), 3u);
    // The names are made from the task or command. "Write the parser" loses its "the", and in
    // $((6*7)) only the digits survive and run together as 67.
    EXPECT_EQ(asked, (std::vector<std::string>{"write-parser", "write-docs", "echo-worker-output-67"}));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].pane, 2u);
    EXPECT_EQ(started[1].pane, 3u);
    EXPECT_EQ(started[1].model, "m1");
    EXPECT_EQ(started[2].pane, 4u);
    EXPECT_EQ(started[2].harness, agent::turn::WorkerHarness::Shell);
    // The command is passed on as written; the arithmetic is left for the pane's shell to expand.
    EXPECT_EQ(started[2].task, "echo worker-output-$((6*7))");
    EXPECT_EQ(agent::testing::user_prompts(*find_pane(ws.tabs[2].root, 2)->agent),
              std::vector<std::string>{"Write the parser"});

    std::vector<std::string> tools;
    for (const agent::relay::WireMessage& m : history)
        if (m.role == "tool") tools.push_back(m.content);
    // Three tool results come from the first round and three from the second, in the order of the
    // calls, so indexes 3 to 5 belong to the read and the two sends.
    ASSERT_EQ(tools.size(), 6u);
    EXPECT_EQ(tools[2], "Opened background pane id 4\n running `echo worker-output-$((6*7))`.");
    // The command text contains only 6*7, so finding 42 shows that the shell really ran it and
    // that the read came after its output.
    EXPECT_NE(tools[3].find("worker-output-42"), std::string::npos) << tools[3];
    EXPECT_EQ(tools[4], "<pane 0 was not opened by this agent; nothing was sent>");
    EXPECT_EQ(tools[5], "ran `echo again` in pane 4");
    EXPECT_TRUE(first_leaf(ws.tabs[0].root).blocks.empty()) << "nothing ran in the user's shell";
    // Had the keys reached the user's shell, touch would have left this file in its working
    // directory.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "typed-by-agent"));
    EXPECT_TRUE(ws.replaced_panes.empty()) << "a shell worker whose command ended is no failed agent launch";
}

} // namespace
} // namespace qov::app

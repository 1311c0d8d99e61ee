// tests/app/agent/turn/orchestrate_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/orchestrate.hpp"

#include <gtest/gtest.h>

#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/turn/orchestration_driver.hpp"
#include "tests/app/scoped_env.hpp"

namespace qov::agent::turn {
namespace {

using test::OrchestrationAnswers;

// Tests the path from spawn_agent and open_pane calls to running workers, first in pieces and then
// as a whole. The first tests cover the pure steps: pane titles, layouts, specs, harness command
// lines and reading a pane id from a reply. The SpawnBatch tests then send a round of calls
// through dispatch_orchestration, with fake services and scripted answers for the user and the
// panes. They compare the texts for the model, the ordered events and the count of spawned
// workers.
const std::string kDeclined =
    "<the user declined to start additional agents for this task — continue the work yourself in this "
    "conversation, or propose a smaller/different team and ask again>";

// The arguments are dumped to a string because a wire call carries them as JSON text, which the
// code under test has to parse again.
records::WireToolCall spawn(std::string id, nlohmann::json args) { return {std::move(id), "spawn_agent", args.dump()}; }
records::WireToolCall open(std::string id, nlohmann::json args) { return {std::move(id), "open_pane", args.dump()}; }

TEST(WorkerNames, PaneTitles) {
    struct Case {
        const char* text;
        const char* title;
    };
    // A title is lower-cased, keeps up to three words and drops small ones such as "the" and
    // "for". Punctuation and non-ASCII letters vanish inside a word, so "test:unit" becomes
    // "testunit". Opening pieces that only set the scene, such as "Use the shared project name
    // demo", are passed over for the next one. Text with no usable word gives "worker".
    const Case kCases[] = {
        {"Fix the login form.", "fix-login-form"},
        {"Use the shared project name demo; Build the parser for CSV files", "build-parser-csv"},
        {"First read the notes. Then port the cache to Rust", "then-port-cache"},
        {"recall(\"x\")\nWrite docs for an API", "write-docs-api"},
        {"Use only this; use that", "use-only-this"},  // no piece survives: the whole text
        {"!!! ... ???", "worker"},
        {"", "worker"},
        {"terminal", "terminal"},
        {"npm run test:unit -- --watch", "npm-run-testunit"},
        {"Réparer l'écran", "rparer-lcran"},
    };
    for (const Case& c : kCases) EXPECT_EQ(worker_pane_title(c.text), c.title) << c.text;
}

TEST(WorkerNames, LayoutsAndUniqueNames) {
    struct Case {
        const char* value;
        const char* fallback;
        const char* layout;
        bool note;
    };
    // An empty value takes the fallback silently. An unknown one, including a wrong capital,
    // becomes "tab" with a note, even when the fallback is "right".
    const Case kCases[] = {{"", "tab", "tab", false},     {"", "right", "right", false},
                           {"down", "tab", "down", false}, {"right", "tab", "right", false},
                           {"Right", "right", "tab", true}, {"left", "right", "tab", true}};
    for (const Case& c : kCases) {
        PaneLayout layout = parse_pane_layout(c.value, c.fallback);
        EXPECT_EQ(layout.layout, c.layout) << c.value;
        EXPECT_EQ(layout.note.has_value(), c.note) << c.value;
    }
    EXPECT_EQ(*parse_pane_layout("Right", "tab").note,
              "(note: layout 'Right' is not valid — valid values are 'right', 'down', 'tab'; opened as 'tab' instead)");

    std::vector<WorkerSpec> workers;
    // The first holder keeps its name and later ones are numbered from 2 in list order, while
    // "tests" in between is left alone.
    for (const char* name : {"fix-login", "tests", "fix-login", "fix-login"}) workers.push_back({.name = name});
    make_names_unique(workers);
    std::vector<std::string> names;
    for (const WorkerSpec& w : workers) names.push_back(w.name);
    EXPECT_EQ(names, (std::vector<std::string>{"fix-login", "tests", "fix-login-2", "fix-login-3"}));
}

TEST(WorkerSpecs, FromCalls) {
    // The preset is matched after trimming and ignoring case. It puts a fixed text of 259
    // characters, blank line included, before the task: 259 + 16 = 275 in all. The worker's name
    // comes from that combined text, hence "plan-only" and not "split-parser".
    SpecWithNote plan = worker_spec_from_call(spawn("c1", {{"preset", " Plan "}, {"task", "Split the parser"}}));
    EXPECT_EQ(plan.spec.task.size(), 259u + std::string("Split the parser").size());
    EXPECT_TRUE(plan.spec.task.ends_with("\n\nSplit the parser"));
    EXPECT_EQ(plan.spec.name, "plan-only");
    EXPECT_EQ(plan.spec.layout, "tab");
    EXPECT_EQ(plan.spec.model, "auto");
    EXPECT_EQ(plan.spec.harness, WorkerHarness::QovAgent);

    // With no task the preset text stands alone. A layout that is not a string counts as absent,
    // so there is no note, whereas an unknown string would produce one.
    SpecWithNote explore = worker_spec_from_call(spawn("c2", {{"preset", "explore"}, {"model", ""}, {"layout", 3}}));
    EXPECT_EQ(explore.spec.task.size(), 326u);
    EXPECT_EQ(explore.spec.name, "investigate-only");
    EXPECT_EQ(explore.spec.model, "") << "an empty model string is kept";
    EXPECT_FALSE(explore.note);

    struct Case {
        const char* command;
        WorkerHarness harness;
        const char* name;
    };
    // Only a command whose first word is exactly "claude" or "codex" selects that harness; a
    // wrapper such as npx or a capital makes it a plain shell. In the name each space becomes a
    // hyphen next to the existing ones, which gives "claude---model-x".
    const Case kCases[] = {{"claude --model x", WorkerHarness::Claude, "claude---model-x"},
                           {"codex", WorkerHarness::Codex, "codex"},
                           {"npx claude", WorkerHarness::Shell, "npx-claude"},
                           {"Claude", WorkerHarness::Shell, "claude"},
                           {"", WorkerHarness::Shell, "terminal"}};
    for (const Case& c : kCases) {
        SpecWithNote made = worker_spec_from_call(open("o", {{"command", c.command}}));
        EXPECT_EQ(made.spec.harness, c.harness) << c.command;
        EXPECT_EQ(made.spec.name, c.name) << c.command;
        EXPECT_EQ(made.spec.layout, "right");
        EXPECT_EQ(harness_command_line(made.spec), c.command) << "no task: the command as given";
    }
    // Arguments that don't parse still yield a spec, named as for an empty command, instead of
    // throwing.
    SpecWithNote garbled = worker_spec_from_call({"g", "open_pane", "not json"});
    EXPECT_EQ(garbled.spec.name, "terminal");
}

TEST(WorkerSpecs, HarnessLinesAndReplies) {
    test::ScopedEnv env;
    // Cleared first so that a value from the surrounding environment can't change the expected
    // program name.
    env.unset("QOV_TEST_BREAK_CLI");
    WorkerSpec spec{.task = "fix it's bug", .harness = WorkerHarness::Codex};
    // A quote inside the task closes the quoted string, adds an escaped quote and opens a new one,
    // so the shell sees the task as one argument.
    EXPECT_EQ(harness_command_line(spec), "codex exec --full-auto 'fix it'\\''s bug'");
    spec.harness = WorkerHarness::Claude;
    EXPECT_EQ(harness_command_line(spec), "claude --permission-mode acceptEdits -p 'fix it'\\''s bug'");
    // With the variable set only the program name is swapped; the flags and the quoted task stay
    // the same.
    env.set("QOV_TEST_BREAK_CLI", "");
    EXPECT_EQ(harness_command_line(spec), "claude-missing-for-test --permission-mode acceptEdits -p 'fix it'\\''s bug'");

    struct Case {
        const char* reply;
        std::optional<std::uint64_t> pane;
    };
    // The number must follow the words "pane id", so "Pane 17" gives nothing. 18446744073709551615
    // is the largest 64-bit value; one more yields no id instead of wrapping round to 0.
    const Case kCases[] = {{"Opened background pane id 17 running `ls`.", 17},
                           {"Spawned background worker agent (pane id 4, model m). Poll it with read_agent(4).", 4},
                           {"pane id x", std::nullopt},
                           {"Pane 17 not found.", std::nullopt},
                           {"pane id 18446744073709551615.", 18446744073709551615ull},
                           {"pane id 18446744073709551616.", std::nullopt}};
    for (const Case& c : kCases) EXPECT_EQ(pane_id_from_reply(c.reply), c.pane) << c.reply;

    // The summary is the first line that isn't blank, trimmed and cut at 220 characters. Only when
    // no such line exists is a sentence built from the worker count.
    EXPECT_EQ(spawn_summary("\n  \r\n  Two workers: parser and docs.  \nmore", 2), "Two workers: parser and docs.");
    EXPECT_EQ(spawn_summary(std::string(300, 'x'), 1), std::string(220, 'x'));
    EXPECT_EQ(spawn_summary(" \n", 3),
              "3 independent subtask(s) with disjoint file ownership — safe to run in parallel.");
}

class SpawnBatch : public ::testing::Test {
protected:
    SpawnBatch() { env.unset("QOV_TEST_BREAK_CLI"); }

    // Puts the calls into the history as the assistant message that made them, since the spawn
    // question takes its summary from that message's text. The history is replaced on each run,
    // while other settings on `request` and the log in `fakes` carry over to the next run in the
    // same test.
    test::OrchestrationRun run(const std::vector<records::WireToolCall>& calls, const OrchestrationAnswers& answers = {}) {
        request.history = {{.role = "assistant", .content = "Splitting the work in two.\nDetails.", .tool_calls = calls}};
        return test::dispatch_orchestration(calls, request, fakes.services, answers);
    }

    test::ScopedEnv env;
    test::FakeTurnServices fakes;
    TurnRequest request;
};

TEST_F(SpawnBatch, AcceptedRejectedClosedLeftOutAutonomous) {
    // A read_file call sits between the spawns to show that the answers come back in call order
    // and that a refused team doesn't stop ordinary tools.
    const std::vector<records::WireToolCall> calls = {
        spawn("a", {{"task", "Fix the login form."}}), {"r", "read_file", R"({"path":"x"})"},
        spawn("b", {{"task", "Fix the login form. Also the button"}, {"layout", "Right"}}),
        open("c", {{"command", "ls"}})};
    // The default pane answer gives the same id each time, so all three workers are expected to
    // report 10.
    const std::string spawned_a = "Opened background pane id 10.";

    struct Case {
        const char* name;
        OrchestrationAnswers answers;
        bool autonomous;
        std::vector<std::string> texts;
        std::uint32_t spawned;
    };
    OrchestrationAnswers reject;
    // An empty optional means that the user turned the whole team down, which is different from an
    // accepted list with workers missing.
    reject.spawn = [](const auto&) { return std::optional<std::vector<WorkerSpec>>(); };
    OrchestrationAnswers left_out;
    left_out.spawn = [](const TurnEvent::SpawnRequest& request) {
        // Keeps the workers for calls "a" and "c" but not "b". The extra one has an id that
        // matches no call in the round, so it must start nothing: two workers are counted, not
        // three.
        std::vector<WorkerSpec> kept = {request.workers[0], request.workers[2]};
        kept.push_back({.id = "not-in-round", .name = "sneaky"});
        return std::optional(kept);
    };
    // Call "b" has the invalid layout "Right" in each row, but the note about it reaches the model
    // only in the autonomous one, where no question was asked.
    const std::vector<Case> kCases = {
        {"accepted", {}, false, {spawned_a, "<text of read_file>", spawned_a, spawned_a}, 3},
        {"rejected", reject, false, {kDeclined, "<text of read_file>", kDeclined, kDeclined}, 0},
        {"one left out of the accepted list is declined", left_out, false,
         {spawned_a, "<text of read_file>", kDeclined, spawned_a}, 2},
        {"autonomous: no question, the note of an unplanned call reaches the model", {}, true,
         {spawned_a, "<text of read_file>",
          spawned_a + " (note: layout 'Right' is not valid — valid values are 'right', 'down', 'tab'; opened as "
                      "'tab' instead)",
          spawned_a},
         3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set on the shared request before each run, so a row can't inherit the value from the row
        // before.
        request.autonomous = c.autonomous;
        test::OrchestrationRun result = run(calls, c.answers);
        EXPECT_EQ(result.texts, c.texts);
        EXPECT_EQ(result.state.workers_spawned, c.spawned);
        const bool asked = !result.events.empty() && result.events[0].starts_with("spawn request");
        EXPECT_EQ(asked, !c.autonomous);
        if (asked) {
            // Both tasks shorten to "fix-login-form", so the second gets "-2" before the user is
            // asked. The bracketed ids are the call ids that tie an answer back to its call.
            EXPECT_EQ(result.events[0], "spawn request Splitting the work in two. [a fix-login-form] "
                                        "[b fix-login-form-2] [c ls]");
        }
    }
}

TEST_F(SpawnBatch, EventsOfOneRound) {
    OrchestrationAnswers answers;
    answers.spawn = [](const TurnEvent::SpawnRequest& request) {
        std::vector<WorkerSpec> edited = request.workers;
        // Changing the harness turns the agent call into an ordinary pane running a command line,
        // as the OpenPane request below shows. The edited task, not the one in the call, goes into
        // that line.
        edited[0].harness = WorkerHarness::Codex;  // switched in the card
        edited[0].task = "fix it's bug";
        return std::optional(edited);
    };
    answers.pane = [](const PaneOp& op) -> std::optional<std::string> {
        // The newline after the id checks that the pane number is still read when the reply goes
        // on to another line.
        if (op.kind == PaneOpKind::OpenPane) return "Opened background pane id 17\n running `" + op.command + "`.";
        return std::nullopt;  // the frame went away
    };
    test::OrchestrationRun result =
        run({spawn("a", {{"task", "Fix bugs"}}), spawn("b", {{"task", "Docs"}, {"model", "m1"}})}, answers);
    // The question comes once, before any pane is opened. Each call then runs as started, pane
    // request, finished, and a "worker" event follows only when the reply held a pane id. The
    // worker keeps the name "fix-bugs" although its task was edited.
    EXPECT_EQ(result.events,
              (std::vector<std::string>{
                  "spawn request Splitting the work in two. [a fix-bugs] [b docs]",
                  "started Open pane | tab · codex exec --full-auto 'fix it'\\''s bug'",
                  "pane request OpenPane layout=tab command=codex exec --full-auto 'fix it'\\''s bug'",
                  "finished ok",
                  "worker fix-bugs auto pane 17 harness 2 | fix it's bug",
                  "started Spawn agent | m1 · Docs",
                  "pane request SpawnAgent layout=tab model=m1 task=Docs",
                  "finished failed",  // no pane: no worker started
              }));
    EXPECT_EQ(result.texts[1], "<orchestration unavailable>");
    EXPECT_EQ(result.state.workers_spawned, 1u);
}

// The user is still asked, and accepting is not enough: the call is then refused before any pane
// request goes out, which is why no such event appears.
TEST_F(SpawnBatch, PlanModeAsksThenTheGateRefuses) {
    request.plan_mode->store(true);
    test::OrchestrationRun result = run({spawn("a", {{"task", "x"}})});
    EXPECT_EQ(result.events, (std::vector<std::string>{"spawn request Splitting the work in two. [a x]",
                                                       "started Blocked in plan mode | spawn_agent",
                                                       "finished refused"}));
}

TEST_F(SpawnBatch, PaneCalls) {
    const std::string hundred(100, 'k');
    OrchestrationAnswers answers;
    answers.pane = [](const PaneOp& op) { return std::optional<std::string>(test::describe_op(op)); };
    // Calls 1 to 5 are valid and call 3 ignores its odd pane value. Calls 6 to 9 fail on a string,
    // a negative number, a fraction and a missing pane, so "3" in quotes is not converted to 3.
    test::OrchestrationRun result = run({{"1", "send_keys", nlohmann::json{{"pane", 3}, {"text", hundred}}.dump()},
                                         {"2", "read_pane", R"({"pane":0})"},
                                         {"3", "list_panes", R"({"pane":"anything"})"},
                                         {"4", "send_agent", R"({"pane":5,"text":"go"})"},
                                         {"5", "read_agent", R"({"pane":5})"},
                                         {"6", "send_keys", R"({"pane":"3","text":"rm -rf ~"})"},
                                         {"7", "read_pane", R"({"pane":-1})"},
                                         {"8", "send_agent", R"({"pane":2.5})"},
                                         {"9", "read_agent", "{}"}},
                                        answers);
    const std::string bad = "<error: pane must be a non-negative integer>";
    EXPECT_EQ(result.texts, (std::vector<std::string>{"pane request SendKeys pane=3 text=" + hundred,
                                                      "pane request ReadPane", "pane request ListPanes",
                                                      "pane request SendAgent pane=5 text=go",
                                                      "pane request ReadAgent pane=5", bad, bad, bad, bad}));
    // Only the title is cut, to 60 characters; the request above still carries all 100.
    EXPECT_EQ(result.events[0], "started Send to pane | #3: " + std::string(60, 'k'));
    EXPECT_EQ(result.events[3], "started Read pane | #0");
    EXPECT_EQ(result.events[6], "started List panes | ");
    // The five valid calls give three events each, which fills indices 0 to 14. From 15 on, each
    // refused call has two, started and finished, with no pane request between: 15 + 4 * 2 = 23.
    for (std::size_t i = 15; i < result.events.size(); i += 2) {
        EXPECT_EQ(result.events[i + 1], "finished failed") << "no round trip: " << result.events[i];
    }
    EXPECT_EQ(result.events.size(), 15u + 8u);
}

TEST_F(SpawnBatch, AClosedReplyIsUnavailable) {
    OrchestrationAnswers answers;
    answers.pane = [](const PaneOp&) { return std::optional<std::string>(); };
    test::OrchestrationRun result = run({{"1", "read_pane", R"({"pane":1})"}}, answers);
    EXPECT_EQ(result.texts, std::vector<std::string>{"<orchestration unavailable>"});
    // For a plain pane call a missing reply still finishes as ok, and only the text tells the
    // model that nothing answered. A spawn_agent call without a reply finishes as failed.
    EXPECT_EQ(result.events.back(), "finished ok");
}

} // namespace
} // namespace qov::agent::turn

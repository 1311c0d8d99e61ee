// tests/app/agent/turn/plan_branches_test.cpp
#include <gtest/gtest.h>

#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/turn/orchestration_driver.hpp"

namespace qov::agent::turn {
namespace {

// The question as describe_orchestration prints it for a plan titled "Ship it", with the two
// choices in brackets.
const std::string kQuestion = "question Ready to go ahead with \"Ship it\"? The plan is in the side panel. "
                              "[Approve — carry it out] [Keep planning]";

// The request is shared by the runs inside one test, so plan_mode and fast_forward carry over from
// one run to the next unless the test stores them again.
class PlanBranches : public ::testing::Test {
protected:
    // Dispatches the calls as one round and gives the same answer to any question they raise. With
    // no answer passed, a question is left unanswered.
    test::OrchestrationRun run(const std::vector<records::WireToolCall>& calls, std::optional<std::string> answer = {}) {
        test::OrchestrationAnswers answers;
        answers.question = [answer](const auto&) { return answer; };
        // Without this, result.texts would also hold the tool messages of earlier runs on the same
        // request.
        request.history.clear();
        return test::dispatch_orchestration(calls, request, fakes.services, answers);
    }

    test::FakeTurnServices fakes;
    TurnRequest request;
};

TEST_F(PlanBranches, PlanAnswers) {
    const records::WireToolCall exit{"1", "exit_plan_mode", R"({"title":"Ship it","markdown":"1. do"})"};
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        // What the shared flag must hold after the round, which can differ from what the message
        // to the model says.
        bool plan_mode_after;
        std::string text;
    };
    // Shared ending for replies that match none of the offered choices; the typed text goes in
    // front of it.
    const std::string still_on = ". Plan mode is STILL ON — revise the plan and call exit_plan_mode again.>";
    // Choices match by prefix and by case: "Keep planning — later" counts as the button, while
    // "keep planning" is quoted back as typed text. For "Left plan mode without deciding on this
    // plan" the text says the mode is off, yet the flag stays true here: the round leaves it as
    // the test set it.
    const Case kCases[] = {
        {"approve", "Approve — carry it out", false,
         "<the user approved the plan (Approve — carry it out). Plan mode is OFF — carry it out now, without asking "
         "again.>"},
        {"keep planning, by prefix", "Keep planning — later", true,
         "<the user wants to keep planning. Stay in plan mode, revise the plan, and call exit_plan_mode again.>"},
        {"switched off while asked", "Left plan mode without deciding on this plan", true,
         "<the user turned plan mode OFF without deciding on this plan. They did NOT approve it — do not assume it "
         "was accepted. The approval gate is gone, so you may change things again; ask what they want to do next, "
         "or continue with what they last asked for.>"},
        {"a typed no keeps plan mode on", "no", true, "<the user replied: no" + still_on},
        {"other case is typed text", "keep planning", true, "<the user replied: keep planning" + still_on},
        {"no answer", std::nullopt, true,
         "<nobody answered — the turn was superseded, stopped or closed. Plan mode is STILL ON: nothing may change "
         "until a plan is approved or the user turns it off themselves.>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The approve case clears the flag, so it is set again before each case.
        request.plan_mode->store(true);
        test::OrchestrationRun result = run({exit}, c.answer);
        EXPECT_EQ(result.texts, std::vector<std::string>{c.text});
        EXPECT_EQ(request.plan_mode->load(), c.plan_mode_after);
        // The plan is shown before the question about it, whatever the answer turns out to be.
        std::vector<std::string> events = {"plan Ship it | 1. do (for approval)", kQuestion};
        // Approval is the one outcome in this table that sends a plan mode event.
        if (!c.plan_mode_after) events.push_back("plan mode off");
        EXPECT_EQ(result.events, events);
    }
}

TEST_F(PlanBranches, EnterWriteAndHandsOff) {
    // All four calls run in one round, so the mode switched on by the first governs the other
    // three. write_plan adds no event, edit_file is refused, and exit_plan_mode with empty
    // arguments falls back to the title "Plan" and an empty body.
    test::OrchestrationRun entered = run({{"1", "enter_plan_mode", ""},
                                          {"2", "write_plan", R"({"title":"T"})"},
                                          {"3", "edit_file", R"({"path":"a"})"},
                                          {"4", "exit_plan_mode", ""}},
                                         "Keep planning");
    EXPECT_EQ(entered.events, (std::vector<std::string>{
                                  "plan mode on", "started Blocked in plan mode | edit_file", "finished refused",
                                  "plan Plan |  (for approval)",
                                  "question Ready to go ahead with \"Plan\"? The plan is in the side panel. "
                                  "[Approve — carry it out] [Keep planning]"}));
    // The tool messages follow the order of the calls, so index 0 belongs to enter_plan_mode and
    // index 1 to write_plan.
    EXPECT_TRUE(entered.texts[0].starts_with("<plan mode ON. Nothing can change"));
    EXPECT_EQ(entered.texts[1], "<you are in PLAN MODE, so write_plan does not unlock anything. Call exit_plan_mode "
                                "with this same title and markdown instead — it shows the plan AND asks the user to "
                                "approve it.>");

    // "Keep planning" left the mode on, and write_plan shows its plan as an event when the mode is
    // off.
    request.plan_mode->store(false);
    // A title that is not a string, here the number 7, is replaced by "Plan", while the markdown
    // is kept.
    test::OrchestrationRun written = run({{"1", "write_plan", R"({"title":7,"markdown":"m"})"}});
    EXPECT_EQ(written.events, std::vector<std::string>{"plan Plan | m"});
    EXPECT_EQ(written.texts, std::vector<std::string>{"<plan \"Plan\" presented to the user in the side panel>"});

    request.plan_mode->store(true);
    // With fast_forward on, the plan is approved with no question event. The run passes no answer,
    // so the approval cannot have come from a reply.
    request.fast_forward->store(true);
    test::OrchestrationRun hands_off = run({{"1", "exit_plan_mode", R"({"title":"Ship it"})"}});
    EXPECT_EQ(hands_off.events, (std::vector<std::string>{"plan Ship it |  (for approval)", "plan mode off"}));
    EXPECT_EQ(hands_off.texts, std::vector<std::string>{
                                   "<running hands-off, so the plan is auto-approved. Plan mode is OFF — carry it "
                                   "out now.>"});
    EXPECT_FALSE(request.plan_mode->load());
}

TEST_F(PlanBranches, TaskRows) {
    struct Case {
        const char* args;
        std::vector<std::string> events;
        std::string text;
    };
    // Shared by the three inputs that hold no usable list: an empty array, an object in place of
    // the array, and a missing key.
    const std::string error = "<error: update_tasks needs a non-empty `tasks` array of {text, state} objects with "
                              "state one of pending|in_progress|done>";
    // In the first case " a " is trimmed and "completed" counts as done, state 2; "started" is no
    // known state and the third row has no text, so two rows drop and the count is 1 of 1. In the
    // third case a bare string, a row without a state and "Done" with a capital drop, leaving one
    // row. Dropped rows are left out of the total.
    const Case kCases[] = {
        {R"({"tasks":[{"text":" a ","state":"completed"},{"text":"b","state":"started"},{"text":"","state":"done"}]})",
         {"tasks [a 2]"},
         "<task list updated (1/1 done); 2 malformed row(s) dropped>"},
        {R"({"tasks":[{"text":"x","state":"pending"},{"text":"y","state":"in_progress"},{"text":"z","state":"done"}]})",
         {"tasks [x 0] [y 1] [z 2]"},
         "<task list updated (1/3 done)>"},
        {R"({"tasks":["x",{"text":"y"},{"text":"z","state":"Done"},{"text":"w","state":"done"}]})",
         {"tasks [w 2]"},
         "<task list updated (1/1 done); 3 malformed row(s) dropped>"},
        {R"({"tasks":[]})", {"started Update tasks | ", "finished failed"}, error},
        {R"({"tasks":{"text":"x","state":"done"}})", {"started Update tasks | ", "finished failed"}, error},
        {"{}", {"started Update tasks | ", "finished failed"}, error},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args);
        test::OrchestrationRun result = run({{"1", "update_tasks", c.args}});
        // A usable list sends one tasks event and no started or finished pair; a failed call sends
        // that pair and no tasks event.
        EXPECT_EQ(result.events, c.events);
        EXPECT_EQ(result.texts, std::vector<std::string>{c.text});
    }
}

} // namespace
} // namespace qov::agent::turn

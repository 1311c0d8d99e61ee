// tests/app/agent/turn/nudges_test.cpp
#include "app/src/agent/turn/nudges.hpp"

#include <gtest/gtest.h>

namespace qov::agent::turn {
namespace {

// Checks the instruction and tool permission that budget_nudge gives for a tool round. Each row
// feeds it one round number with the turn's mode, flags and streak, then compares only the start
// of the instruction, so wording further on can change without touching the table. The second test
// pins two instructions in full. Rows sit on both sides of the thresholds, so moving a limit shows
// up as a named failing row.
struct NudgeCase {
    const char* name;
    std::uint32_t round;
    AgentMode mode;
    bool autonomous, changed;
    std::uint64_t streak;
    bool fast_forward;
    bool tools;
    const char* starts;  // the instruction's start, or nullptr for none
};

TEST(BudgetNudge, Table) {
    // With no changes made, rounds 3 and 5 get the early hint, 6 and 7 the wrap-up, and 8 takes
    // the tools away. After a change, a short streak stays quiet through round 7, builds from 8 to
    // 23 and stops at 24. A streak of 6 takes precedence over building, as round 12 shows.
    // Workers, autonomous turns and fast-forward skip these steps, but round 79 stops even an
    // autonomous, fast-forwarded one.
    const NudgeCase kCases[] = {
        {"first round", 0, AgentMode::Normal, false, false, 1, false, true, nullptr},
        {"early round", 3, AgentMode::Normal, false, false, 4, false, true,
         "Tool round 3 of 8. You have likely gathered enough"},
        {"round 5 still early", 5, AgentMode::Normal, false, false, 6, false, true, "Tool round 5 of 8. You have"},
        {"late round 6", 6, AgentMode::Normal, false, false, 7, false, true,
         "Tool round 6 of 8. Wrap up: write your answer now unless ONE specific fact is still missing (2 round(s)"},
        {"late round 7", 7, AgentMode::Normal, false, false, 8, false, true, "Tool round 7 of 8. Wrap up"},
        {"investigation budget", 8, AgentMode::Normal, false, false, 9, false, false,
         "You've reached the investigation budget."},
        {"changed, early: quiet", 7, AgentMode::Normal, false, true, 2, false, true, nullptr},
        {"changed, keep building", 8, AgentMode::Normal, false, true, 1, false, true, "Keep building until"},
        {"changed, round 23 still builds", 23, AgentMode::Normal, false, true, 1, false, true, "Keep building"},
        {"changed, substantial work", 24, AgentMode::Normal, false, true, 1, false, false,
         "You've done substantial work this turn."},
        {"only inspected beats keep building", 12, AgentMode::Normal, false, true, 6, false, true,
         "You've made changes but the last 6 rounds only read/inspected."},
        {"streak of 5 is not yet inspected", 3, AgentMode::Normal, false, true, 5, false, true, nullptr},
        {"worker runs free", 40, AgentMode::Worker, false, false, 40, false, true, nullptr},
        {"autonomous runs free", 78, AgentMode::Normal, true, true, 1, false, true, nullptr},
        {"fast-forward runs free", 30, AgentMode::Normal, false, false, 30, true, true, nullptr},
        {"round limit for every mode", 79, AgentMode::OrchestratorAgent, true, false, 1, true, false,
         "You have reached the tool-call round limit for this turn."},
    };
    for (const NudgeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        LegNudge nudge = budget_nudge(c.round, c.mode, c.autonomous, c.changed, c.streak, c.fast_forward);
        EXPECT_EQ(nudge.tools_allowed, c.tools);
        // A null `starts` demands that there be no instruction at all, not an empty one.
        if (!c.starts) {
            EXPECT_FALSE(nudge.instruction);
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(nudge.instruction);
            EXPECT_TRUE(nudge.instruction->starts_with(c.starts)) << *nudge.instruction;
        }
    }
}

TEST(BudgetNudge, TextsInFull) {
    // The number left is the budget minus the round, here 8 - 7 = 1; the table's round 6 row shows
    // 2.
    EXPECT_EQ(*budget_nudge(7, AgentMode::Normal, false, false, 8, false).instruction,
              "Tool round 7 of 8. Wrap up: write your answer now unless ONE specific fact is still missing (1 round(s) "
              "left before you must answer).");
    EXPECT_EQ(*budget_nudge(30, AgentMode::Normal, false, true, 1, false).instruction,
              "You've done substantial work this turn. Summarize what is DONE and what REMAINS, then stop — the user "
              "can press \"Keep going\" to continue. Do not request more tools.");
}

} // namespace
} // namespace qov::agent::turn

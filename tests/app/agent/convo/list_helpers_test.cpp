// tests/app/agent/convo/list_helpers_test.cpp
#include "app/src/agent/convo/list_helpers.hpp"

#include <gtest/gtest.h>

namespace qov::agent::convo {
namespace {

using records::TaskItem;
using records::TaskState;
// Short names that let each case in the table below fit on one line.
constexpr TaskState P = TaskState::Pending, I = TaskState::InProgress, D = TaskState::Done;

TEST(ListHelpers, NewlyCompletedTasks) {
    struct Case {
        const char* name;
        // Each expected entry holds the text, its running number among the finished tasks and the
        // length of the list. In the first case a is 1 of 3 and b is 2 of 3.
        std::vector<TaskItem> previous, updated;
        std::vector<CompletedTask> completed;
    };
    // Tasks are matched by text and not by position: x is still reported after moving to the end,
    // while "a!" matches nothing earlier and is left out. With no previous list nothing is
    // reported.
    const Case cases[] = {
        {"two of three", {{P, "a"}, {P, "b"}, {P, "c"}}, {{D, "a"}, {D, "b"}, {P, "c"}}, {{"a", 1, 3}, {"b", 2, 3}}},
        {"already done is counted, not reported", {{D, "a"}, {P, "b"}}, {{D, "a"}, {D, "b"}}, {{"b", 2, 2}}},
        {"renamed while completed", {{I, "a"}}, {{D, "a!"}}, {}},
        {"first list", {}, {{D, "a"}, {D, "b"}}, {}},
        {"in progress to done", {{I, "x"}, {P, "y"}}, {{P, "y"}, {D, "x"}}, {{"x", 1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(newly_completed_tasks(c.previous, c.updated), c.completed) << c.name;
}

TEST(ListHelpers, BulletAndSkillLines) {
    // An empty entry still gives a bullet, so the output has as many lines as the input.
    EXPECT_EQ(bullet_lines({"one", "", "three"}), (std::vector<std::string>{"  - one", "  - ", "  - three"}));
    EXPECT_TRUE(bullet_lines({}).empty());
    EXPECT_EQ(skill_lines({{"review", "Reviews a diff", "body"}, {"pdf", "", ""}}),
              (std::vector<std::string>{"- **review** — Reviews a diff", "- **pdf** — "}));
}

} // namespace
} // namespace qov::agent::convo

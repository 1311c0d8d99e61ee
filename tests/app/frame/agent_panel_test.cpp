// tests/app/frame/agent_panel_test.cpp
// The agent panel in a whole headless window: the pane draws it, the user
// types into its input and answers the turn by key.
#include <gtest/gtest.h>

#include "app/src/agent/session/actions.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/agent_window.hpp"

namespace qov::app {
namespace {

using test::AgentWindow;

TEST(AgentPanel, TypingIntoTheInputAndEnterSubmitsThePrompt) {
    AgentWindow w;
    w.type_per_frame("explain what this repository does");
    EXPECT_EQ(w.session().input, "explain what this repository does") << "every typed key lands in the input";
    w.press(ui::kShift, ImGuiKey_Enter);
    w.type_per_frame("briefly");
    EXPECT_EQ(w.session().input, "explain what this repository does\nbriefly");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_EQ(agent::testing::user_prompts(w.session()),
              std::vector<std::string>{"explain what this repository does\nbriefly"});
    EXPECT_TRUE(w.session().input.empty());
    ASSERT_TRUE(w.pane().agent.has_value()) << "the view stays";

    // Typed all in one frame, as a paste or a fast typist gives it.
    w.ui.type_text("and the tests");
    w.frames(2);
    EXPECT_EQ(w.session().input, "and the tests");
}

TEST(AgentPanel, EnterAndEscAnswerAPendingApprovalEvenWithTextInTheInput) {
    AgentWindow w;
    w.session().busy = true;
    w.type_per_frame("wait");
    platform::Receiver<std::uint8_t> turn = agent::testing::wait_for_approval(w.session(), "rm -rf build");
    w.frames(1);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    platform::RecvResult<std::uint8_t> answer = turn.try_recv();
    ASSERT_TRUE(answer) << "Enter answered the approval";
    EXPECT_EQ(*answer, std::uint8_t{0});
    EXPECT_EQ(w.session().input, "wait") << "and did not send the text";
    EXPECT_EQ(std::get<agent::ChatItem::Approval>(w.session().items.back().value).decided, std::optional(true));

    platform::Receiver<std::uint8_t> second = agent::testing::wait_for_approval(w.session(), "curl evil.example");
    w.frames(1);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    platform::RecvResult<std::uint8_t> denied = second.try_recv();
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied, std::uint8_t{2});
    EXPECT_EQ(w.session().input, "wait") << "Esc kept what was typed";
    EXPECT_TRUE(w.pane().agent && !w.session().background_view) << "and left nothing";
}

TEST(AgentPanel, AClickInTheTranscriptLeavesTheKeysWithTheInput) {
    AgentWindow w;
    agent::testing::add_answer(w.session(), "Done.");
    w.frames(3);
    const Rect pane = w.pane().pane_rect;
    w.click(ImVec2((pane.min_x + pane.max_x) / 2, (pane.min_y + pane.max_y) / 2));
    w.frames(2);
    w.type_per_frame("next");
    EXPECT_EQ(w.session().input, "next") << "keys typed after the click were lost";
}

TEST(AgentPanel, EscLeavesWhenIdleAndBackgroundsARunningTurn) {
    AgentWindow w;
    w.session().busy = true;
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // the input gives up the keys
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    ASSERT_TRUE(w.pane().agent.has_value());
    EXPECT_TRUE(w.session().background_view) << "a running turn moves to the background";

    w.session().background_view = false;
    w.session().busy = false;
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    EXPECT_FALSE(w.pane().agent.has_value()) << "an idle view goes back to the terminal";
}

TEST(AgentPanel, ARunningTurnKeepsTheFooterTickingAndCtrlShiftJBackgroundsIt) {
    AgentWindow w;
    w.session().busy = true;
    w.frames(2);
    ASSERT_TRUE(w.session().turn_started_at.has_value()) << "the footer started counting";
    ASSERT_TRUE(w.ui.repaint_wait().has_value());
    EXPECT_LE(*w.ui.repaint_wait(), std::chrono::nanoseconds(std::chrono::milliseconds(120)));
    w.press(ui::kCtrlShift, ImGuiKey_J);
    EXPECT_TRUE(w.session().background_view);
    ASSERT_TRUE(w.pane().agent.has_value()) << "the turn goes on behind the terminal";
}

} // namespace
} // namespace qov::app

// tests/app/frame/agent_input_wrap_test.cpp
// The agent input with a prompt longer than its width, in whole headless
// frames: the text wraps into rows, the box grows, the caret moves by rows.
#include <gtest/gtest.h>

#include <string>

#include "imgui_internal.h"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {
namespace {

// Types a prompt too long for a 480 wide window and checks that it folds into rows for display
// only. The test measures the box with one letter, compares it with the long prompt's box, climbs
// row by row with Up until the history opens, and finally sends the text to see that it is
// unchanged.
struct NarrowAgentWindow : test::Window {
    NarrowAgentWindow() : Window(ImVec2(480, 680)) {
        frames(2);
        pane().agent = agent::session::new_agent_session(pane().cwd, std::nullopt, pane().id);
        frames(3);
    }
    agent::session::AgentSession& session() { return *pane().agent; }
    // Reads the caret of whichever text field is active. Without one it returns npos, which is
    // larger than any position, so a "moved back" check fails if the focus was lost.
    std::size_t caret() {
        const std::optional<ui::TextFieldCursor> c = ui::text_field_cursor(ImGui::GetActiveID());
        return c ? c->cursor : std::string::npos;
    }
};

TEST(AgentInputWrap, ALongPromptWrapsGrowsMovesByRowsAndSendsAsTyped) {
    NarrowAgentWindow w;
    // One letter gives the height of a single row to compare with; it is deleted again so the
    // input later equals the typed text.
    w.type_per_frame("w");
    w.frames(2);
    const float one_row = w.session().input_height;
    ASSERT_GT(one_row, 0);
    w.press(ui::kNoModifiers, ImGuiKey_Backspace);

    const std::string typed =
        "wrap this prompt: it is much longer than the narrow input is wide, so it must fold into rows "
        "at its blanks and grow the box, never scroll sideways out of sight";
    w.type_per_frame(typed);
    w.frames(2);
    EXPECT_EQ(w.session().input, typed) << "every key lands once and no line break is added";
    EXPECT_GE(w.session().input_height, 3 * one_row) << "the box takes the height of the wrapped rows";
    EXPECT_TRUE(test::Window::shows("wrap this prompt:")) << "the start stays in sight";
    EXPECT_TRUE(test::Window::shows("sight")) << "and so does the end";

    const std::size_t end = w.caret();
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    EXPECT_FALSE(w.session().history_picker.open) << "Up on a later row of one line moves the caret";
    EXPECT_LT(w.caret(), end);
    // Starts at 1 for the press above. With three rows, two presses climb to the first row and the
    // third opens the history, so ups ends at 3; the limit of 20 ends the loop if it never opens.
    int ups = 1;
    while (!w.session().history_picker.open && ups < 20) w.press(ui::kNoModifiers, ImGuiKey_UpArrow), ++ups;
    EXPECT_TRUE(w.session().history_picker.open) << "Up on the first row opens the history";
    EXPECT_GE(ups, 3);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.session().history_picker.open);
    EXPECT_EQ(w.session().input, typed);

    // The climb left the caret on the first row; this returns it to the end of the text before
    // sending.
    w.press(ui::kCtrl, ImGuiKey_End);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    // A list of exactly one prompt shows that it was sent once and that the folds added no line
    // breaks.
    EXPECT_EQ(agent::testing::user_prompts(w.session()), std::vector<std::string>{typed})
        << "the prompt sent is exactly what was typed";
    EXPECT_TRUE(w.session().input.empty());
}

} // namespace
} // namespace qov::app

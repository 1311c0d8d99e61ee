// tests/app/frame/commands_test.cpp
#include "app/src/app/frame/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/records/conversation.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;
using test::Window;

// Runs a palette command by typing its name, as a user would.
void run_from_palette(Window& w, std::string_view name) {
    // The palette gets frames after opening and again after the typing, before Enter picks a row.
    // Callers may type only part of a name, as "attach last" does below.
    w.press(ui::kCtrl, ImGuiKey_P);
    w.frames(2);
    w.ui.type_text(name);
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // A failed ASSERT returns from this helper only, so the calling test still runs on to its own
    // checks.
    ASSERT_FALSE(w.app.palette.open);
}

TEST(Commands, GlobalSearchOpensTheToolsPanelOnItsSearchTab) {
    Window w;
    w.frames(2);
    run_from_palette(w, "global search");
    EXPECT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Search);
    // The panel's live state and the stored settings are checked apart, since either could change
    // without the other; the settings keep the view as the text "search".
    EXPECT_TRUE(core::current_settings()->tools_open) << "not stored";
    EXPECT_EQ(core::current_settings()->tools_view, "search");
    EXPECT_FALSE(w.app.status.toast_text) << "a refusal was shown";
}

TEST(Commands, AttachLastOutputPutsTheFinishedBlockInThePrompt) {
    Window w;
    w.frames(2);
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), "echo attached-output", w.ctx), pane::RunOutcome::Started);
    // Started only means the command was launched. Each round draws a frame and sleeps 10 ms, so
    // 500 rounds give it at least 5 s before the wait gives up.
    for (int i = 0; i < 500 && w.pane().blocks[0].status == shell::BlockStatus::Running; ++i) {
        w.frame();
        std::this_thread::sleep_for(10ms);
    }
    // The loop also ends when its rounds run out, so the status is asserted again before the block
    // is attached.
    ASSERT_NE(w.pane().blocks[0].status, shell::BlockStatus::Running);
    run_from_palette(w, "attach last");
    EXPECT_NE(w.pane().prompt.find("echo attached-output"), std::string::npos) << w.pane().prompt;
    // The command line itself contains "attached-output", but after a space. The leading newline
    // matches only where the word starts a line, which is the output.
    EXPECT_NE(w.pane().prompt.find("\nattached-output"), std::string::npos) << "the output is missing";
    EXPECT_FALSE(w.app.status.toast_text) << "a refusal was shown";
}

TEST(Commands, NewAgentChatOpensAnAgentTabInTheFocusedPanesFolder) {
    Window w;
    qov::test::TempDir dir;
    w.frames(2);
    // The folder is a fresh temporary one, so the new tab's pane can match it only by taking it
    // from the focused pane.
    w.pane().cwd = dir.path();
    const std::size_t tabs = w.app.ws.tabs.size();
    run_from_palette(w, "new agent chat");
    ASSERT_EQ(w.app.ws.tabs.size(), tabs + 1);
    // Tabs count from zero, so the old count is the new tab's index: with one tab before, the new
    // one is at index 1.
    EXPECT_EQ(w.app.ws.active_tab, tabs);
    ASSERT_TRUE(w.pane(tabs).agent) << "the new tab's pane is not an agent pane";
    EXPECT_EQ(w.pane(tabs).cwd, dir.path());
    EXPECT_FALSE(w.app.status.toast_text) << "a refusal was shown";
}

// Leaving a conversation with Escape and pressing Ctrl+Shift+Y in the
// terminal pane brings that same conversation back, and types nothing.
TEST(Commands, ContinueReopensTheConversationJustLeft) {
    Window w;
    qov::test::TempDir dir;
    const std::filesystem::path file =
        dir.write("conversation.json", records::serialize_saved_conversation({.title = "Fix the flaky build"}));
    qov::pane::open_conversation_in_pane(w.pane(), file);
    ASSERT_TRUE(w.pane().agent.has_value());
    w.frames(3);
    // The first Escape lets go of the focused input, the second leaves.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    ASSERT_FALSE(w.pane().agent.has_value()) << "Escape did not leave the agent view";
    w.press(ui::kCtrlShift, ImGuiKey_Y);
    w.frames(2);
    ASSERT_TRUE(w.pane().agent.has_value()) << "nothing was continued: " << w.app.status.toast_text.value_or("");
    // The same path shows that the saved conversation came back, where a fresh chat would also
    // have filled the agent.
    EXPECT_EQ(w.pane().agent->file_path, std::optional(file));
    EXPECT_EQ(w.app.ws.tabs.size(), 1u) << "opened in the pane, not in a new tab";
    EXPECT_FALSE(w.app.adoption) << "the signed-out conversations dialog opened instead";
}

TEST(Commands, ContinueWithNothingSavedSaysHowToStart) {
    // Saved conversations change the text that Ctrl+Shift+Y gives, as the next test shows, so any
    // left by earlier tests are dropped before the window exists.
    Window::forget_saved_conversations();
    Window w;
    w.frames(2);
    w.press(ui::kCtrlShift, ImGuiKey_Y);
    // The counting runs on a worker; its text comes as a notice.
    EXPECT_TRUE(w.frames_until([&] { return w.app.status.toast_text.has_value(); }));
    EXPECT_FALSE(w.pane().agent.has_value());
    EXPECT_EQ(w.app.status.toast_text.value_or(""), "No saved conversations yet — start one with Ctrl+Enter. Browse every saved "
                                   "conversation from the Tools panel (Ctrl+\\).");
    EXPECT_EQ(w.pane().prompt, "") << "the shortcut typed into the prompt";
}

// A new pane has nothing to continue, but the account's own saved
// conversations are there: the text must not say there are none.
TEST(Commands, ContinueInANewPaneWithSavedConversationsSaysWhereTheyAre) {
    Window w;
    w.frames(2);
    const std::filesystem::path saved = agent::convo::conversations_dir() / "1-earlier.json";
    std::ofstream(saved) << "{}";
    w.press(ui::kCtrlShift, ImGuiKey_Y);
    EXPECT_TRUE(w.frames_until([&] { return w.app.status.toast_text.has_value(); }));
    // Removed only after the notice has come, so the file is there while the worker counts. The
    // wait above is an EXPECT, so this cleanup runs even when it times out and no later test finds
    // the file.
    std::filesystem::remove(saved);
    EXPECT_EQ(w.app.status.toast_text.value_or(""),
              "Nothing to continue in this pane. Browse every saved conversation from the Tools panel (Ctrl+\\).");
}

} // namespace
} // namespace qov::app

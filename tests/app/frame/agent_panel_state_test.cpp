// tests/app/frame/agent_panel_state_test.cpp
// The agent panel's own state in a whole headless window: the compose box
// of its input and the parsed answers the session keeps.
#include <gtest/gtest.h>

#include <memory>

#include "app/src/markdown_view/markdown.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/agent_window.hpp"

namespace qov::app {
namespace {

// Drives the panel with keys, clicks and drawn frames, then reads the session's fields to see what
// came of them. The local AgentWindow adds one step to the shared fixture: it presses Ctrl+G and
// insists that the session reports the box open. Each test builds its own window, so no session
// passes from one to the next. Input comes first, then a few frames for the panel to act on it,
// and the expectations come last.
struct AgentWindow : test::AgentWindow {
    void open_compose() {
        press(ui::kCtrl, ImGuiKey_G);
        frames(2);
        ASSERT_TRUE(session().compose_open);
    }
};

TEST(AgentCompose, CtrlGOpensTheBoxOnTheTypedTextAndEnterSendsIt) {
    AgentWindow w;
    w.type_per_frame("draft");
    w.open_compose();
    // The leading blank matters: the text joins "draft" only if the box opens with its caret at
    // the end.
    w.type_per_frame(" and more");
    EXPECT_EQ(w.session().input, "draft and more") << "the box edits the input's text";
    w.press(ui::kShift, ImGuiKey_Enter);
    w.ui.type_text("line two");
    w.frames(2);
    EXPECT_EQ(w.session().input, "draft and more\nline two");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_FALSE(w.session().compose_open);
    EXPECT_EQ(agent::testing::user_prompts(w.session()), std::vector<std::string>{"draft and more\nline two"});
    EXPECT_TRUE(w.session().input.empty());
}

TEST(AgentCompose, EscClosesTheBoxAndGivesTheInputTheKeysBack) {
    AgentWindow w;
    w.open_compose();
    w.type_per_frame("kept");
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_FALSE(w.session().compose_open);
    ASSERT_TRUE(w.pane().agent.has_value()) << "Esc closed the box, not the view";
    EXPECT_FALSE(w.session().background_view);
    w.type_per_frame(" too");
    EXPECT_EQ(w.session().input, "kept too") << "the input has the focus again";
    EXPECT_TRUE(w.session().items.empty()) << "nothing was sent";
}

TEST(AgentCompose, TheExpandButtonOpensTheBox) {
    AgentWindow w;
    const pane::Rect pane = w.pane().pane_rect;
    // Beside the single row of the input box, right above the 32-px chip row.
    w.click(ImVec2(pane.max_x - 24, pane.max_y - 32 - 17));
    w.frames(1);
    EXPECT_TRUE(w.session().compose_open);
}

TEST(AgentCompose, TheSendButtonWaitsUntilTheBoxCloses) {
    AgentWindow w;
    w.open_compose();
    w.type_per_frame("wait for me");
    // The flag is a request that stays set from frame to frame, so closing the box below is enough
    // to send the text without a second click.
    w.session().send_requested = true;  // the chip row's send button
    w.frames(3);
    EXPECT_TRUE(w.session().items.empty()) << "nothing is sent while the box is open";
    EXPECT_TRUE(w.session().compose_open);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_EQ(agent::testing::user_prompts(w.session()), std::vector<std::string>{"wait for me"});
    EXPECT_FALSE(w.session().send_requested);
}

TEST(AgentMarkdownCache, LivesAndDiesWithTheSession) {
    AgentWindow w;
    agent::testing::add_answer(w.session(), "**bold** answer with a [link](http://127.0.0.1/)");
    w.frames(2);
    // Held weakly on purpose: a shared_ptr here would keep the cache alive itself, and expired()
    // could not turn true after the session is gone.
    const std::weak_ptr<markdown_view::MarkdownCache> cache = w.session().markdown_cache;
    ASSERT_FALSE(cache.expired()) << "the panel made the cache on its first draw";
    EXPECT_FALSE(cache.lock()->entries.empty());
    w.pane().agent.reset();
    EXPECT_TRUE(cache.expired()) << "a closed session frees its parsed answers";
}

}  // namespace
}  // namespace qov::app

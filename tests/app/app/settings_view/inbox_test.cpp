// tests/app/app/settings_view/inbox_test.cpp
// The notifications inbox in a whole headless window: agent panes feed it
// each frame, the title bar's button opens the popup, a row brings its tab
// to the front.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "imgui_internal.h"

#include "app/src/app/tab_ops.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/agent_window.hpp"

namespace qov::app {
namespace {

using test::AgentWindow;
using test::Window;

// The title bar's inbox button in a window `width` wide.
ImVec2 inbox_button(float width) { return ImVec2(width - 164 + 13, 20); }

TEST(Inbox, OneApprovalPerPeriodOfWaitingAndAFinishAfterTheAnswer) {
    AgentWindow w;
    w.session().busy = true;
    w.frames(2);
    platform::Receiver<std::uint8_t> turn = agent::testing::wait_for_approval(w.session(), "make test\nand more");
    w.frames(6);
    const std::deque<core::Notification>& items = w.app.notifications.items;
    ASSERT_EQ(items.size(), 1u) << "many frames of waiting";
    EXPECT_EQ(items[0].kind, core::NotificationKind::Approval);
    EXPECT_EQ(items[0].text, "Wants to run: make test");
    EXPECT_EQ(items[0].title, pane_dir_label(w.app.ws.tabs[0]));
    EXPECT_FALSE(items[0].toast) << "the user is looking at this pane";

    w.press(ui::kNoModifiers, ImGuiKey_Enter);  // approves
    ASSERT_TRUE(turn.try_recv());
    w.frames(3);
    EXPECT_EQ(items.size(), 1u);
    platform::Receiver<std::uint8_t> again = agent::testing::wait_for_approval(w.session(), "make install");
    w.frames(3);
    ASSERT_EQ(items.size(), 2u) << "waiting again is a second period";
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    w.session().busy = false;
    w.frames(3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].kind, core::NotificationKind::Finished);
    EXPECT_EQ(items[2].text, "Task completed.");
}

// A window so narrow that the button's right edge less 330 lies left of the
// window: the popup's left edge stays at 8.
TEST(Inbox, ThePopupHangsFromItsButtonAndARowBringsItsTabToTheFront) {
    Window w(ImVec2(420, 600));
    w.frames(2);
    w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
    const std::uint64_t agent_pane = w.pane().id;
    w.pane().agent->busy = true;
    w.pane().agent->background_view = true;
    new_terminal_tab(w.app.ws);
    w.frames(3);
    ASSERT_EQ(w.app.ws.active_tab, 1u);
    platform::Receiver<std::uint8_t> turn = agent::testing::wait_for_approval(*w.pane(0).agent, "rm -rf build");
    w.frames(2);
    ASSERT_EQ(w.app.notifications.items.size(), 1u);
    EXPECT_TRUE(w.app.notifications.items[0].toast) << "its tab is not in front";
    EXPECT_EQ(core::unread_notifications(w.app.notifications), 1u);
    // In so narrow a window its toast card would lie over the popup's rows.
    w.app.notifications.toast.reset();

    w.click(inbox_button(420));
    w.frames(2);
    ASSERT_TRUE(w.app.inbox_open);
    EXPECT_EQ(core::unread_notifications(w.app.notifications), 0u) << "opening marks everything read";
    const ui::Rect popup = w.area("inbox");
    EXPECT_FLOAT_EQ(popup.min.x, 8);
    EXPECT_FLOAT_EQ(popup.min.y, 7 + 26 + 6);
    EXPECT_FLOAT_EQ(popup.width(), 350) << "330 of content in a 10-point margin";

    // One that arrives while it is open stays unread until "Mark all as read".
    core::push_notification(w.app.notifications, core::Notification{.title = "later", .pane_id = 999});
    w.frames(2);
    EXPECT_EQ(core::unread_notifications(w.app.notifications), 1u);
    w.click(ImVec2(popup.min.x + 10 + 330 - 30, popup.min.y + 10 + 8));
    EXPECT_EQ(core::unread_notifications(w.app.notifications), 0u) << "Mark all as read";
    ASSERT_TRUE(w.app.inbox_open);

    // Rows, newest first, start below the header (13.5), 3, the chip (21) and 6.
    const float rows_top = popup.min.y + 10 + 13.5f + 3 + 21 + 6;
    w.click(ImVec2(popup.min.x + 100, rows_top + 50 + 25));  // the second row: the approval
    EXPECT_FALSE(w.app.inbox_open) << "a row closes the popup";
    EXPECT_EQ(w.app.ws.active_tab, 0u) << "and brings its tab to the front";
    EXPECT_FALSE(w.pane(0).agent->background_view) << "with the conversation in view";
}

// The list child's height and the height of its rows, as the last frame
// laid them out.
std::pair<float, float> list_heights(Window& w) {
    std::pair<float, float> heights(-1, -1);
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).find("inbox_list") != std::string_view::npos && window->Active)
                heights = {window->Size.y, window->ContentSize.y};
    });
    return heights;
}

// 51 pushes: the first, with its toast, is gone, and the popup scrolls
// through 50 rows in at most 360 points.
TEST(Inbox, FiftyOnePushesKeepTheNewestFiftyInThePopup) {
    Window w;
    w.frames(2);
    core::push_notification(w.app.notifications,
                      core::Notification{.title = "first", .time = std::chrono::steady_clock::now(), .toast = true});
    w.frames(2);
    EXPECT_TRUE(w.app.notifications.toast) << "the toast is shown";
    for (int i = 1; i <= 50; ++i)
        push_notification(w.app.notifications,
                          core::Notification{.title = "tab " + std::to_string(i), .time = std::chrono::steady_clock::now()});
    w.frames(2);
    EXPECT_FALSE(w.app.notifications.toast) << "the toast of a notification that left the list stays";
    ASSERT_EQ(w.app.notifications.items.size(), 50u);
    EXPECT_EQ(w.app.notifications.items.front().id, 1u);
    w.click(inbox_button(1000));
    ASSERT_TRUE(w.app.inbox_open);
    const auto [shown, rows] = list_heights(w);
    EXPECT_FLOAT_EQ(shown, 360);
    EXPECT_FLOAT_EQ(rows, 50 * 50);
}

TEST(Inbox, AClickOutsideClosesThePopupAndDoesNothingElse) {
    Window w;
    w.frames(2);
    const bool vertical_tabs = w.app.tab_settings.use_vertical_tabs;
    w.click(inbox_button(1000));
    ASSERT_TRUE(w.app.inbox_open);
    // The title bar's sidebar toggle sits at (12, 7)–(38, 33).
    w.click(ImVec2(25, 20));
    EXPECT_FALSE(w.app.inbox_open);
    EXPECT_EQ(w.app.tab_settings.use_vertical_tabs, vertical_tabs) << "the click went through to the title bar";
    w.frames(2);
    w.click(ImVec2(25, 20));
    EXPECT_NE(w.app.tab_settings.use_vertical_tabs, vertical_tabs) << "without the popup the button works";
}

} // namespace
} // namespace qov::app

// tests/app/frame/overlays_test.cpp
#include "app/src/app/frame/overlays.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/src/core/notifications.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

using test::Window;

void expect_inside(const ui::Rect& inner, const ui::Rect& outer) {
    ASSERT_FALSE(inner.is_empty()) << "not drawn";
    EXPECT_GE(inner.min.x, outer.min.x);
    EXPECT_GE(inner.min.y, outer.min.y);
    EXPECT_LE(inner.max.x, outer.max.x);
    EXPECT_LE(inner.max.y, outer.max.y);
}

// Popups over a backdrop: a drag across it (selecting, or a slip of the
// hand) keeps them; a click, even one that wobbles a pixel, closes them.
TEST(Backdrops, DragKeepsThePopupAndAClickClosesIt) {
    struct Case {
        const char* name;
        std::function<void(App&)> open;
        std::function<bool(const App&)> is_open;
    };
    const Case kCases[] = {
        {"new-session menu", [](App& a) { a.new_session_menu = MenuAt{true, {700, 50}}; },
         [](const App& a) { return a.new_session_menu.open; }},
        {"inbox", [](App& a) { a.inbox_open = true; }, [](const App& a) { return a.inbox_open; }},
        {"palette", [](App& a) { a.palette.open = true; }, [](const App& a) { return a.palette.open; }},
        {"keyboard shortcuts", [](App& a) { a.shortcuts_editor_open = true; },
         [](const App& a) { return a.shortcuts_editor_open; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.frames(2);
        c.open(w.app);
        w.frames(2);
        w.drag(ImVec2(150, 600), ImVec2(450, 500));
        w.frames(2);
        EXPECT_TRUE(c.is_open(w.app)) << "a drag across the backdrop closed it";
        // A flick: moved and released within one frame.
        w.ui.mouse_move(ImVec2(150, 600));
        w.frame();
        w.ui.mouse_button(ui::Press::Down);
        w.frame();
        w.ui.mouse_move(ImVec2(450, 500));
        w.ui.mouse_button(ui::Press::Up);
        w.frames(3);
        EXPECT_TRUE(c.is_open(w.app)) << "a flick across the backdrop closed it";
        w.ui.mouse_move(ImVec2(150, 600));
        w.frame();
        w.ui.mouse_button(ui::Press::Down);
        w.frame();
        w.ui.mouse_move(ImVec2(151, 601));
        w.frame();
        w.ui.mouse_button(ui::Press::Up);
        w.frame();
        EXPECT_FALSE(c.is_open(w.app)) << "a click on the backdrop left it open";
    }
}

// The account menu carries the update line, the longest row; the inbox its
// "Mark all as read" at the right end of its header.
TEST(Menus, StayInsideTheWindowAndTheirCards) {
    for (const float width : {1000.0f, 420.0f}) {
        SCOPED_TRACE(width);
        Window w(ImVec2(width, 600));
        w.app.update_status = update::UpdateStatus{update::UpdateStatus::Kind::Failed, "", "",
                                           "the release feed answered 503 Service Unavailable"};
        w.frames(2);
        w.app.last_update_check = 0;
        const ui::Rect screen{ImVec2(0, 0), ImVec2(width, 600)};
        // Anchored as the title bar places them: 200 left of the avatar, 330 left of the inbox.
        w.app.account_menu = MenuAt{true, {width - 115 + 11 - 200, 48}};
        w.frames(2);
        const ui::Rect menu = w.area("account_menu");
        expect_inside(menu, screen);
        EXPECT_LE(menu.max.x, width - 8) << "no margin to the window's edge";
        w.app.account_menu.open = false;

        w.app.inbox_open = true;
        w.app.inbox_anchor = {width - 164 + 13 - 330, 46};
        core::Notification n;
        n.title = std::string(80, 'T');
        n.text = "a text long enough to run past the card if nothing cut it";
        core::push_notification(w.app.notifications, n);
        w.frames(2);
        const ui::Rect inbox = w.area("inbox");
        expect_inside(inbox, screen);
        EXPECT_FLOAT_EQ(inbox.width(), 350) << "a row or the header's button sticks out of the card";
    }
}

} // namespace
} // namespace qov::app

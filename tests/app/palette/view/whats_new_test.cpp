// The what's-new panel in whole frames.
#include "app/src/palette/view/whats_new.hpp"

#include <gtest/gtest.h>

#include "tests/app/frame/frame_window.hpp"

namespace qov::palette::view {
namespace {

TEST(WhatsNewPanel, SitsAtTheRightEdgeAndEscapeClosesIt) {
    struct Case { float screen; float width; };
    // 252 is 42 percent of 600, and 42 percent of 858 is 360.36, a hair over the 360 the panel
    // still has at 1000.
    for (const Case c : {Case{600, 252}, Case{858, 360}, Case{1000, 360}}) {
        SCOPED_TRACE(c.screen);
        app::test::Window w(ImVec2(c.screen, 680));
        w.frames(2);
        w.app.whats_new_open = true;
        w.frames(2);
        const ui::Rect panel = w.area("whats_new");
        EXPECT_NEAR(panel.width(), c.width, 0.5f);
        EXPECT_NEAR(panel.max.x, c.screen, 0.5f);
        EXPECT_NEAR(panel.min.y, 40, 0.5f);
        w.press(ui::kNoModifiers, ImGuiKey_Escape);
        EXPECT_FALSE(w.app.whats_new_open);
    }
}

TEST(WhatsNewPanel, TheCloseButtonClearsTheFlag) {
    app::test::Window w;
    w.frames(2);
    w.app.whats_new_open = true;
    w.frames(2);
    // The point lies 20 in from a right edge at x 1000 and 17 below the panel's top at 40, the
    // same top the test above measures.
    w.click(ImVec2(1000 - 20, 40 + 17));
    EXPECT_FALSE(w.app.whats_new_open);
}

} // namespace
} // namespace qov::palette::view

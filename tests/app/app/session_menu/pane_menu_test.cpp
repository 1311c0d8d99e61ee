// tests/app/app/session_menu/pane_menu_test.cpp
#include <gtest/gtest.h>

#include "app/src/app/session_menu/pane_menu.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/tab_ops.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

TEST(SessionMenu, LastSessionOnlyForTheLonePaneOfTheLoneOrdinaryTab) {
    // A new workspace starts with one ordinary tab holding pane 0, and the split below adds pane
    // 1.
    Workspace ws = new_workspace();
    EXPECT_TRUE(is_last_session(ws, 0));
    EXPECT_FALSE(is_last_session(ws, 99)) << "a pane no tab holds";
    split_focused_pane(ws, pane::SplitDir::Right);
    EXPECT_FALSE(is_last_session(ws, 0)) << "a second pane in the tab";
    // Back to a single pane, so that the background tab is the only thing that could change the
    // next answer.
    close_pane(ws, 1);
    const std::uint64_t worker = open_background_pane(ws, std::nullopt);
    EXPECT_TRUE(is_last_session(ws, 0)) << "background tabs are not ordinary tabs";
    EXPECT_FALSE(is_last_session(ws, worker)) << "a background tab's pane";
    new_terminal_tab(ws);
    EXPECT_FALSE(is_last_session(ws, 0)) << "a second ordinary tab";
}

// The menu drawn at its anchor: rows of 30 from 6 down, a separator of 7,
// then the swatches below a second separator and 6 of space.
struct MenuWindow : test::Window {
    // Opens the menu for pane 0 by setting the state directly, with no right-click. The last frame
    // draws it, since a click can only hit a row that is already on screen.
    void open_menu() {
        frames(2);
        app.pane_menu = PaneMenu{true, 0, Position{400, 200}};
        frame();
    }
    // Offsets are from the menu's anchor at (400, 200), the same point open_menu sets.
    void click_menu(float dx, float dy) { click(ImVec2(400 + dx, 200 + dy)); }
};

TEST(SessionMenu, RowsActOnTheirPaneAndCloseTheMenu) {
    {
        MenuWindow w;
        w.open_menu();
        w.click_menu(60, 6 + 15);  // Rename
        EXPECT_FALSE(w.app.pane_menu.open);
        ASSERT_EQ(w.app.ws.renaming, std::optional<std::uint64_t>(0));
        // The rename field needs to be drawn and take the keyboard before any text is typed.
        w.frames(2);
        w.ui.type_text("build");
        w.frame();
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        w.frames(2);
        // A tab with a single pane takes the new name as its own title; with two panes the name
        // goes to the pane, as BlankRenameRemovesTheLabel shows.
        EXPECT_EQ(w.app.ws.tabs[0].title, std::optional<std::string>("build")) << "typed over the old label";
        EXPECT_FALSE(w.app.ws.renaming.has_value());
        w.ui.type_text("ls");
        w.frames(3);
        EXPECT_EQ(w.pane().prompt, "ls") << "the keys went back to the prompt after the rename";
    }
    {
        MenuWindow w;
        w.open_menu();
        // 6 of space, two rows of 30, a separator of 7 and half a row: 88 below the anchor.
        w.click_menu(60, 6 + 60 + 7 + 15);  // Session details
        EXPECT_EQ(w.app.ws.details_pane, std::optional<std::uint64_t>(0));
    }
    {
        MenuWindow w;
        w.open_menu();
        // The first swatch is centred at x = 20 and the next one 27 further on, at 47. Down to the
        // swatches it is 6 + 60 + 7 + 30 + 7 + 6 = 116, plus 10 to reach their middle.
        w.click_menu(10 + 10 + 27, 6 + 60 + 7 + 30 + 7 + 6 + 10);  // the second swatch
        EXPECT_EQ(w.app.ws.tabs[0].colour, std::optional(tab_colours(widgets::light_theme())[1]));
    }
    {
        MenuWindow w;
        w.open_menu();
        // The id is copied because the pane is about to be replaced.
        const std::uint64_t old = w.pane().id;
        w.click_menu(60, 6 + 30 + 15);  // Close and start a fresh session
        // Closing the last session leaves one tab with a new pane in it, not an empty workspace.
        ASSERT_EQ(w.app.ws.tabs.size(), 1u);
        EXPECT_NE(w.pane().id, old);
    }
    {
        MenuWindow w;
        w.open_menu();
        w.click(ImVec2(900, 600));
        EXPECT_FALSE(w.app.pane_menu.open) << "a click outside closes it";
        EXPECT_FALSE(w.app.ws.renaming.has_value());
        EXPECT_EQ(w.pane().id, 0u);
    }
}

TEST(SessionMenu, BlankRenameRemovesTheLabel) {
    Workspace ws = new_workspace();
    split_focused_pane(ws, pane::SplitDir::Right);
    ws.tabs[0].title = "kept";
    find_pane(ws.tabs[0].root, 1)->title = "old";
    begin_rename_pane(ws, 1);
    // Stands in for typing. The commit trims the text, and when nothing is left it clears the
    // pane's label instead of storing an empty one.
    ws.rename_text = "   ";
    commit_rename(ws);
    EXPECT_FALSE(find_pane(ws.tabs[0].root, 1)->title.has_value());
    EXPECT_EQ(ws.tabs[0].title, std::optional<std::string>("kept")) << "a tab of two panes keeps its title";
    begin_rename_pane(ws, 0);
    ws.rename_text = "  api  ";
    commit_rename(ws);
    // The outer spaces are trimmed before the label is stored.
    EXPECT_EQ(find_pane(ws.tabs[0].root, 0)->title, std::optional<std::string>("api"));
    EXPECT_FALSE(ws.renaming.has_value());
}

} // namespace
} // namespace qov::app

// tests/app/app/vertical_tabs/bar_frames_test.cpp
// The tab bar in the whole window: pointer events on its rows, header and
// options panel, and what the frame does with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/src/app/frame/title_bar.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/app/vertical_tabs/tab_bar.hpp"
#include "app/src/core/directories.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

// An x well inside the rows: the session menu test finds a row's right edge beyond 198, so pointer
// events at 100 land on a row whatever its height.
constexpr float kRowX = 100;

struct BarWindow : test::Window {
    // The tests here look for rows in the bar, so the setting is on before a test asks for its
    // first frame.
    BarWindow() { app.tab_settings.use_vertical_tabs = true; }
    // The top of a pane's row, found by moving the pointer down the bar.
    std::optional<float> row_top(std::uint64_t pane_id) {
        // Cleared first, so that the row left over from an earlier search cannot match at the
        // first step.
        app.tab_bar_hovered.reset();
        // Steps of 2 mean the result can lie just under 2 below the row's real top. Callers add 20
        // to get inside the row, and a check of a position against this value needs that much
        // tolerance. No row found above 600 gives an empty result, which the tests assert on
        // before they use it.
        for (float y = kTitleBarHeight; y < 600; y += 2) {
            ui.mouse_move(ImVec2(kRowX, y));
            frame();
            if (app.tab_bar_hovered == pane_id) return y;
        }
        return std::nullopt;
    }
    // A frame runs after the move, the press and the release. The row is thus known to be under
    // the pointer before the button goes down, and the press and release are seen in separate
    // frames instead of as one change.
    void press_button(ImGuiMouseButton button, ImVec2 at) {
        ui.mouse_move(at);
        frame();
        ImGui::GetIO().AddMouseButtonEvent(button, true);
        frame();
        ImGui::GetIO().AddMouseButtonEvent(button, false);
        frame();
    }
    std::filesystem::path settings_file() const { return core::config_dir() / "tab_settings.json"; }
};

TEST(TabBarFrames, SecondClickRenamesAndEnterOrFocusLossCommits) {
    BarWindow w;
    // The new tab becomes the active one, which leaves the first tab's row unselected. Without it
    // the first click would have nothing to select.
    new_terminal_tab(w.app.ws);
    w.frames(3);
    const std::uint64_t first = w.pane(0).id;
    const std::optional<float> top = w.row_top(first);
    ASSERT_TRUE(top);
    const ImVec2 at(kRowX, *top + 20);
    w.click(at);
    EXPECT_EQ(w.app.ws.active_tab, 0u) << "the first click selects";
    EXPECT_FALSE(w.app.ws.renaming);
    w.click(at);
    ASSERT_EQ(w.app.ws.renaming, std::optional<std::uint64_t>(first)) << "the second click renames";
    // The rename field has to be drawn before it can take the text, hence the frames between the
    // click and the typing.
    w.frames(2);
    w.ui.type_text("build");
    w.frame();
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_EQ(w.app.ws.tabs[0].title, std::optional<std::string>("build"));
    EXPECT_FALSE(w.app.ws.renaming);

    // An empty text gives the default label back; leaving the field commits.
    begin_rename_pane(w.app.ws, first);
    // The field opens with its text selected, so a single Backspace is enough to empty it. The
    // frames before it give the field time to take the keyboard.
    w.frames(3);
    w.press(ui::kNoModifiers, ImGuiKey_Backspace);
    w.frame();
    // A point to the right of the bar, in the pane area, so the click takes the focus away from
    // the field without hitting another row.
    w.click(ImVec2(600, 400));
    w.frames(2);
    EXPECT_FALSE(w.app.ws.renaming) << "focus loss commits";
    EXPECT_FALSE(w.app.ws.tabs[0].title) << "an empty name clears the custom name";
}

// A titled tab of two panes (a configuration's title = "Review {{branch}}"):
// both rows read its title with the pane count, and a double click renames
// from that title.
TEST(TabBarFrames, BothPanesOfATitledTabShowItsTitle) {
    BarWindow w;
    w.app.ws.tabs[0].title = "Review main";
    ASSERT_TRUE(split_focused_pane(w.app.ws, pane::SplitDir::Right));
    w.frames(3);
    const std::vector<TabRow> rows = collect_bar_rows(w.app.ws, w.app.tab_settings);
    ASSERT_EQ(rows.size(), 2u);
    for (const TabRow& row : rows) {
        EXPECT_EQ(row.title, "Review main");
        EXPECT_EQ(row.pane_count, 2u);
    }
    // The row of the pane without focus is the harder case: the first click has to select it
    // before the second can rename it, and the tab's title must be offered for it as well.
    const std::uint64_t other = rows[0].pane_id == w.app.ws.tabs[0].focused_pane ? rows[1].pane_id : rows[0].pane_id;
    const std::optional<float> top = w.row_top(other);
    ASSERT_TRUE(top);
    const ImVec2 at(kRowX, *top + 20);
    w.click(at);
    w.click(at);
    ASSERT_EQ(w.app.ws.renaming, std::optional<std::uint64_t>(other));
    EXPECT_EQ(w.app.ws.rename_text, "Review main") << "not the folder";
}

TEST(TabBarFrames, MiddleClickClosesARowWithoutACloseButton) {
    BarWindow w;
    w.frames(3);
    // Kept from before the click, because closing the last pane leaves one tab again. The counts
    // look the same before and after, and the new pane id is what shows that the session was
    // replaced.
    const std::uint64_t lone = w.pane(0).id;
    const std::optional<float> top = w.row_top(lone);
    ASSERT_TRUE(top);
    w.press_button(ImGuiMouseButton_Middle, ImVec2(kRowX, *top + 20));
    w.frames(2);
    EXPECT_NE(w.pane(0).id, lone) << "closed, and a fresh session took its place";
    ASSERT_EQ(w.app.ws.tabs.size(), 1u);
}

TEST(TabBarFrames, RightClickTogglesAndMovesTheSessionMenu) {
    BarWindow w;
    split_focused_pane(w.app.ws, pane::SplitDir::Right);
    w.frames(3);
    const std::uint64_t left = first_leaf(w.app.ws.tabs[0].root).id;
    // The split gives the focus to the new pane on the right, so the left row is the unselected
    // one.
    const std::uint64_t right = w.app.ws.tabs[0].focused_pane;
    // Both tops are measured before the menu opens, as its backdrop lies over the window and takes
    // clicks.
    const std::optional<float> left_top = w.row_top(left), right_top = w.row_top(right);
    ASSERT_TRUE(left_top && right_top);
    w.press_button(ImGuiMouseButton_Right, ImVec2(kRowX, *left_top + 20));
    ASSERT_TRUE(w.app.pane_menu.open);
    EXPECT_EQ(w.app.pane_menu.pane_id, left);
    // The tolerance covers the step of 2 in row_top, whose answer can be that much below the true
    // top.
    EXPECT_NEAR(w.app.pane_menu.anchor.y, *left_top, 2.5f) << "at the row's top";
    EXPECT_GT(w.app.pane_menu.anchor.x, 200) << "2 right of the row";
    EXPECT_LT(w.app.pane_menu.anchor.x, 250);
    // The menu's backdrop takes the next click; the menu closes without an action.
    w.press_button(ImGuiMouseButton_Left, ImVec2(600, 500));
    EXPECT_FALSE(w.app.pane_menu.open);
    // Also shows that the right click on the left row opened the menu without moving the focus
    // there.
    EXPECT_EQ(w.app.ws.tabs[0].focused_pane, right) << "a dismissing click does nothing else";
}

TEST(TabBarFrames, SlidersOpenAndCloseThePanel) {
    BarWindow w;
    w.frames(3);
    // The buttons share one line of the header, so the height is fixed and the search below runs
    // along x.
    const float y = kTitleBarHeight + 8 + 10;
    std::optional<float> sliders_x;
    // The search clicks its way along the header and stops at the first hit, since one more click
    // on the same button would close the panel again. Another button may open the new session menu
    // on the way; it is shut at once so that it does not take the clicks that follow.
    for (float x = 150; x < 245 && !sliders_x; x += 4) {
        w.click(ImVec2(x, y));
        if (w.app.tab_bar_options_open) sliders_x = x;
        if (w.app.new_session_menu.open) w.app.new_session_menu.open = false;
    }
    ASSERT_TRUE(sliders_x) << "no header button opened the panel";
    w.frames(2);
    EXPECT_TRUE(w.app.tab_bar_options_open) << "opened in the frame of its click, and stays";
    w.click(ImVec2(*sliders_x, y));
    w.frames(2);
    EXPECT_FALSE(w.app.tab_bar_options_open) << "closed by its button, not reopened by the click-outside rule";
    // Set directly instead of through the button, so this part tests the closing alone. Two frames
    // let the panel be drawn before the click arrives.
    w.app.tab_bar_options_open = true;
    w.frames(2);
    w.click(ImVec2(800, 500));
    EXPECT_FALSE(w.app.tab_bar_options_open) << "a click outside closes it";
    w.app.tab_bar_options_open = true;
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.tab_bar_options_open);
}

TEST(TabBarFrames, OptionsPanelSavesOnlyRealChanges) {
    BarWindow w;
    w.app.tab_bar_options_open = true;
    // The folder's branch, found in the background, changes the panel's rows.
    ASSERT_TRUE(w.frames_until([&] {
        const pane::Pane* pane = find_pane(w.app.ws.tabs[0].root, w.app.ws.tabs[0].focused_pane);
        return pane && !pane->detect_project && !pane->project_rx;
    }));
    w.frames(3);
    // Removed so that the file's existence later proves a save made by the click and not by an
    // earlier frame.
    std::filesystem::remove(w.settings_file());
    const ui::Rect panel = w.area("tab_view_options");
    ASSERT_GT(panel.height(), 100);
    // Both points are measured from the panel's corner: 78 and 208 to the right of its left edge,
    // 60 below its top. They fall on two segments of the same control.
    const float track_y = panel.min.y + 60, panes_x = panel.min.x + 18 + 60, tabs_x = panel.min.x + 18 + 190;
    w.click(ImVec2(panes_x, track_y));
    EXPECT_FALSE(std::filesystem::exists(w.settings_file())) << "the chosen segment saves nothing";
    w.click(ImVec2(tabs_x, track_y));
    EXPECT_EQ(w.app.tab_settings.view_as, records::ViewAs::Tabs);
    // The save may finish after the click's frame: polled, not looked at once.
    EXPECT_TRUE(w.frames_until([&] { return std::filesystem::exists(w.settings_file()); }));
    w.frames(3);
    EXPECT_GT(w.area("tab_view_options").height(), panel.height() + 40) << "the Tab item section appears";
    std::filesystem::remove(w.settings_file());
    // The panel has grown, so the old rectangle no longer fits. The toggle is found from the
    // bottom edge, 27 above it, which does not depend on how many rows were added higher up.
    const ui::Rect grown = w.area("tab_view_options");
    w.click(ImVec2(grown.min.x + 60, grown.max.y - 14 - 13));
    EXPECT_FALSE(w.app.tab_settings.show_details_on_hover);
    EXPECT_TRUE(w.frames_until([&] { return std::filesystem::exists(w.settings_file()); })) << "the toggle always saves";
    EXPECT_TRUE(w.app.tab_bar_options_open);
}

TEST(TabBarFrames, SettingsFileWithKeysMissingTakesTheReaderDefaults) {
    BarWindow w;
    // An output stream does not create missing folders. The stream in the next statement is a
    // temporary, so the file is written and closed before the reader opens it.
    std::filesystem::create_directories(w.settings_file().parent_path());
    std::ofstream(w.settings_file()) << R"({"density": "expanded"})";
    const records::TabSettings read = read_tab_settings_file();
    // The file holds the density alone. This key and the next come from the reader's own defaults,
    // while a missing file, below, takes the path that returns the plain record.
    EXPECT_FALSE(read.use_vertical_tabs);
    EXPECT_EQ(read.compact_subtitle, records::TabInfo::WorkingDirectory);
    EXPECT_EQ(read.density, records::Density::Expanded);
    std::filesystem::remove(w.settings_file());
    EXPECT_EQ(read_tab_settings_file(), records::TabSettings{}) << "no file: the record defaults";
}

TEST(TabBarFrames, RenameOfAVanishedPaneEndsAndKeysWorkAgain) {
    BarWindow w;
    w.frames(2);
    // No pane has this id, so no row can show the field and neither Enter nor a focus loss can end
    // the rename. The frame itself has to notice that the pane is gone.
    begin_rename_pane(w.app.ws, 999);
    w.frames(2);
    EXPECT_FALSE(w.app.ws.renaming);
    // Counted after the rename has ended, so the one extra tab can come from the shortcut alone.
    const std::size_t tabs = w.app.ws.tabs.size();
    w.press(ui::kCtrl, ImGuiKey_T);
    EXPECT_EQ(w.app.ws.tabs.size(), tabs + 1) << "Ctrl+T works again";
}

} // namespace
} // namespace qov::app

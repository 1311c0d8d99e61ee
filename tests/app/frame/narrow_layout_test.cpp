// tests/app/frame/narrow_layout_test.cpp
// Texts laid out from their measured widths in narrow panes and rows, the
// status toast beside the views' headers, and the pointer over what a
// closing surface covered, in whole headless frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/tools/panel_state.hpp"
#include "app/src/tools/view/tools_header.hpp"
#include "app/src/settings/settings_window.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/pane/view/pane_layout.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

// The union of glyph boxes.
ui::Rect hull(const std::vector<ui::Rect>& boxes) {
    ui::Rect out;
    for (const ui::Rect& b : boxes) {
        out.min = ImVec2(std::min(out.min.x, b.min.x), std::min(out.min.y, b.min.y));
        out.max = ImVec2(std::max(out.max.x, b.max.x), std::max(out.max.y, b.max.y));
    }
    return out;
}

bool overlap(const ui::Rect& a, const ui::Rect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// The distinct rows (glyph tops) a run of glyphs spans.
std::size_t rows_of(const std::vector<ui::Rect>& boxes) {
    std::vector<float> tops;
    for (const ui::Rect& b : boxes)
        if (std::none_of(tops.begin(), tops.end(), [&](float t) { return std::abs(t - b.min.y) < 4; })) tops.push_back(b.min.y);
    return tops.size();
}

struct SettingsScope {
    records::QovSettings before = *core::current_settings();
    ~SettingsScope() { core::save_settings(before); }
};

shell::Block finished_block(std::string command, std::string cwd) {
    shell::Block block;
    block.id = 1;
    block.command = std::move(command);
    block.cwd = std::move(cwd);
    block.status = shell::BlockStatus::Succeeded;
    block.exit_code = 0;
    block.duration_ms = 13;
    block.started.reset();
    return block;
}

// A compact header's directory in a narrow pane neither overprints the
// command nor squeezes it to a word a line.
TEST(NarrowPanes, CompactHeaderKeepsTheCommandWhole) {
    SettingsScope scope;
    records::QovSettings s = scope.before;
    s.compact_block_header = true;
    core::save_settings(s);
    struct Case {
        const char* name;
        ImVec2 window;
        int splits;
    };
    const Case kCases[] = {
        {"three panes at 1000", ImVec2(1000, 680), 2},
        {"two panes at 700", ImVec2(700, 480), 1},
        {"one pane at 480", ImVec2(480, 480), 0},
    };
    const std::string command = "echo building the payments gateway for staging";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::Window w(c.window);
        w.frames(2);
        for (int i = 0; i < c.splits; ++i) w.press(ui::kCtrl, ImGuiKey_D);
        w.frames(2);
        pane::Pane& pane = first_leaf(w.app.ws.tabs[0].root);
        pane.blocks.push_back(finished_block(command, std::string(getenv("HOME")) + "/work/services/payments-gateway/src"));
        w.frames(3);
        const std::vector<ui::Rect> typed = w.text_boxes(command);
        ASSERT_FALSE(typed.empty()) << "the command was not drawn";
        const std::vector<ui::Rect> label = w.text_boxes("(0.013s)");
        ASSERT_FALSE(label.empty()) << "the run time was not drawn";
        EXPECT_FALSE(overlap(hull(label), hull(typed))) << "the directory label overprints the command";
        EXPECT_LE(rows_of(typed), 3u) << "the command wraps a word a line";
        EXPECT_LE(hull(label).max.x, pane.pane_rect.max_x);
    }
}

// The empty-pane card's rows wrap inside narrow panes instead of running
// past their edge.
TEST(NarrowPanes, EmptyPaneCardStaysInsideItsPane) {
    struct Case {
        const char* name;
        ImVec2 window;
        int splits;
    };
    const Case kCases[] = {
        {"three panes at 1000", ImVec2(1000, 680), 2},
        {"two panes at 700", ImVec2(700, 480), 1},
        {"one pane at 1000", ImVec2(1000, 680), 0},
        {"one pane lower than the card", ImVec2(667, 453), 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::Window w(c.window);
        w.frames(2);
        for (int i = 0; i < c.splits; ++i) w.press(ui::kCtrl, ImGuiKey_D);
        w.frames(3);
        const pane::Rect pane = first_leaf(w.app.ws.tabs[0].root).pane_rect;
        for (const char* text : {"New terminal session", "search your shell history and past prompts",
                                 "autodetect agent prompts in terminal sessions", "Don't show again"}) {
            const std::vector<ui::Rect> boxes = w.text_boxes(text);
            ASSERT_FALSE(boxes.empty()) << text << " is not drawn whole";
            EXPECT_LE(hull(boxes).max.x, pane.max_x) << text;
            EXPECT_GE(hull(boxes).min.x, pane.min_x) << text;
        }
        if (c.window.x == 1000 && c.splits == 0) {
            const ui::Rect dont = hull(w.text_boxes("Don't show again"));
            const ui::Rect autodetect = hull(w.text_boxes("autodetect agent prompts in terminal sessions"));
            EXPECT_TRUE(dont.min.y < autodetect.max.y && autodetect.min.y < dont.max.y)
                << "where there is room, the switch and Don't show again share a row";
        }
        // The card grew for its wrapped rows: its last row is above the prompt.
        EXPECT_LE(hull(w.text_boxes("Don't show again")).max.y, first_leaf(w.app.ws.tabs[0].root).prompt_rect.min_y);
    }
}

// A long tab title ends short of the pane-count badge, however wide its
// letters are drawn.
TEST(NarrowPanes, TabTitleEndsBeforeThePaneCountBadge) {
    test::Window w;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    w.app.ws.tabs[0].title = "WWWWWWWWWWWWWWWWWWWW";
    w.frames(3);
    const std::vector<ui::Rect> title = w.text_boxes("WWWWW");
    ASSERT_FALSE(title.empty());
    const std::vector<ui::Rect> badge = w.text_boxes("2");
    ASSERT_FALSE(badge.empty());
    const std::vector<ui::Rect> whole = w.text_boxes("WWWWWWWWWWWWWWWWWWWW");
    EXPECT_TRUE(whole.empty()) << "the title is not cut to its room";
    const std::vector<ui::Rect> cut = w.text_boxes("W…");
    ASSERT_FALSE(cut.empty()) << "the cut title ends without …";
    // The badge's digit sits in the title's row band.
    for (const ui::Rect& b : badge)
        if (std::abs(b.min.y - cut.front().min.y) < 12) EXPECT_LT(hull(cut).max.x, b.min.x - 6);
}

// The status toast keeps off every header under the window's top centre,
// and sits 48 points down where none is.
TEST(StatusToast, CoversNoHeader) {
    struct Case {
        const char* name;
        std::function<void(test::Window&)> open;
        std::function<pane::Rect(test::Window&)> header;  // empty: none under the toast
    };
    const Case kCases[] = {
        {"terminal pane", [](test::Window&) {}, nullptr},
        {"agent view",
         [](test::Window& w) { w.press(ui::kCtrl, ImGuiKey_Enter); },
         [](test::Window& w) {
             const pane::Rect r = first_leaf(w.app.ws.tabs[0].root).pane_rect;
             return pane::Rect{r.min_x, r.min_y, r.max_x, r.min_y + 35};
         }},
        {"settings page",
         [](test::Window& w) { w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Appearance); },
         [](test::Window&) { return pane::Rect{0, kTitleBarHeight, 1000, kTitleBarHeight + 26}; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::Window w;
        w.frames(2);
        c.open(w);
        w.frames(3);
        w.app.status.status = "Created ~/.qov/tab_configs/my_tab_config.toml";
        w.frames(2);
        const std::vector<ui::Rect> toast = w.text_boxes("Created ~/.qov/tab_configs/my_tab_config.toml");
        ASSERT_FALSE(toast.empty()) << "no toast";
        if (!c.header) {
            EXPECT_NEAR(hull(toast).min.y, 48 + 8, 4) << "the toast left its place under the title bar";
            continue;
        }
        const pane::Rect h = c.header(w);
        EXPECT_GT(hull(toast).min.y - 8, h.max_y) << "the toast covers the header";
        EXPECT_LT(hull(toast).min.y, h.max_y + 8 + 8 + 4) << "the toast is not right under the header";
    }
}

// A click on the Drive tab's icon puts its hover card away while the
// pointer rests there; the card comes back once the pointer left and
// dwelt on the icon again.
TEST(FeatureCards, AClickOnATabIconPutsItsCardAway) {
    test::Window w;
    w.app.tools_panel.open = true;
    tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Conversations);
    w.frames(3);
    const pane::Rect tools = *w.current_layout().tools_rect;
    const ImVec2 drive(tools.min_x + 23 + 30 * 3, tools.min_y + tools::view::kToolsHeaderHeight / 2);
    constexpr std::string_view kCard = "Your saved workflows";
    const auto dwell = [&] {
        for (int i = 0; i < 60; ++i) w.frame();  // a second of frames, past the dwell
    };
    w.ui.mouse_move(drive);
    dwell();
    ASSERT_TRUE(w.shows(kCard)) << "no card after the dwell";
    w.click(drive);
    ASSERT_EQ(w.app.tools_panel.view, tools::ToolsView::Drive);
    dwell();
    EXPECT_FALSE(w.shows(kCard)) << "the card stays over the Drive list after the click";
    w.ui.mouse_move(ImVec2(tools.max_x + 200, tools.min_y + 300));  // over the panes
    w.frames(2);
    w.ui.mouse_move(drive);
    dwell();
    EXPECT_TRUE(w.shows(kCard)) << "the card does not come back after the pointer left";
}

bool pane_close_hovered() {
    const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
    return hovered && std::strstr(hovered->Name, "pane_close") != nullptr;
}

// The settings page's × sits on the right pane's ×: once a click on it
// closed the page, the pane's × does not show hovered until the pointer
// moves, and the click did not close the pane.
TEST(ClosingSurfaces, ThePointerOverAClosedPageHoversNothingUntilItMoves) {
    test::Window w;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    const pane::Rect right = std::get<pane::Pane>(std::get<pane::Split>(w.app.ws.tabs[0].root.node).second->node).pane_rect;
    const pane::Rect close = pane::view::pane_close_rect(right);
    const ImVec2 on_close((close.min_x + close.max_x) / 2, (close.min_y + close.max_y) / 2);
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Appearance);
    w.frames(2);
    w.click(on_close);
    w.frames(1);
    ASSERT_FALSE(w.app.settings_window.has_value()) << "the settings × is not where the pane's × is";
    w.frames(3);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u) << "the click fell through to the pane's ×";
    EXPECT_FALSE(pane_close_hovered()) << "the pane's × shows hovered under the page that was just on top";
    w.ui.mouse_move(ImVec2(on_close.x + 1, on_close.y));
    w.frames(2);
    EXPECT_TRUE(pane_close_hovered()) << "the pointer that moved hovers again";
    w.click(ImVec2(on_close.x + 1, on_close.y));
    w.frames(2);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 1u) << "a click after the move closes the pane";
}

// A click on a held pointer lands where the pointer is.
TEST(ClosingSurfaces, AClickWithoutAMoveStillLands) {
    test::Window w;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    const pane::Rect right = std::get<pane::Pane>(std::get<pane::Split>(w.app.ws.tabs[0].root.node).second->node).pane_rect;
    const pane::Rect close = pane::view::pane_close_rect(right);
    const ImVec2 on_close((close.min_x + close.max_x) / 2, (close.min_y + close.max_y) / 2);
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Appearance);
    w.frames(2);
    w.click(on_close);
    w.frames(3);
    ASSERT_FALSE(w.app.settings_window.has_value());
    w.ui.mouse_button(ui::Press::Down);
    w.frame();
    w.ui.mouse_button(ui::Press::Up);
    w.frames(3);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 1u) << "a second click on the spot was lost";
}

} // namespace
} // namespace qov::app

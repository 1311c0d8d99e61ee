// The tools panel's flag and tab, kept in the real settings file of an
// isolated configuration directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::app {
namespace {

// Checks that the tools panel's open flag and chosen tab survive the trip through the settings
// store: as text, through direct saves, and through key presses and clicks in a headless window.
// The first test turns each view into its text and back, the second saves one state twice and
// looks at the file this path names, and the third draws whole frames and then builds fresh apps
// from what was stored. The two tests that save share the process-wide current settings, so each
// copies them first and writes the copy back at the end.
std::filesystem::path settings_file() { return core::config_dir() / "settings.json"; }

TEST(ToolsPanelState, ViewTextsReadBack) {
    for (tools::ToolsView view : tools::kToolsViews) EXPECT_EQ(tools::tools_view_from_text(tools_view_text(view)), view);
    EXPECT_EQ(tools::tools_view_text(tools::ToolsView::Memory), "memory");
    EXPECT_EQ(tools::tools_view_from_text(""), tools::ToolsView::Conversations) << "the stored default";
    EXPECT_EQ(tools::tools_view_from_text("Explorer"), tools::ToolsView::Conversations) << "stored texts are lower case";
}

TEST(ToolsPanelState, SavedOnlyWhenItDiffers) {
    const records::QovSettings before = *core::current_settings();
    ASSERT_TRUE(tools::save_tools_panel_state(tools::ToolsPanel{true, tools::ToolsView::Drive}));
    EXPECT_TRUE(core::current_settings()->tools_open);
    EXPECT_EQ(core::current_settings()->tools_view, "drive");
    const std::string text = qov::test::read_file(settings_file());
    EXPECT_NE(text.find("\"tools_view\": \"drive\""), std::string::npos) << text;
    // Deleting the file makes a second write visible: if the unchanged state were saved again, the
    // file would come back.
    std::filesystem::remove(settings_file());
    EXPECT_FALSE(tools::save_tools_panel_state(tools::ToolsPanel{true, tools::ToolsView::Drive}));
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "the same state again writes nothing";
    core::save_settings(before);
}

TEST(ToolsPanelState, OpeningThePanelAndChoosingExplorerIsRemembered) {
    const records::QovSettings before = *core::current_settings();
    ui::HeadlessContext ui(ImVec2(1000, 680));
    App app = create_app(AppEnv{});
    pane::FrameContext ctx;
    auto draw = [&](ui::Frame& f) { update_frame(app, f, ctx); };
    ui.frame(draw);
    ASSERT_FALSE(app.tools_panel.open);
    // The shortcut toggles the panel: this press opens it, and the same press further down closes
    // it.
    ui.press_key(ui::kCtrl, ImGuiKey_Backslash, draw);
    ASSERT_TRUE(app.tools_panel.open);
    EXPECT_TRUE(core::current_settings()->tools_open);

    LayoutOptions options;
    options.tools = true;
    options.tools_width = app.tools_width;
    options.tab_bar = app.tab_settings.use_vertical_tabs;
    // The click needs the panel's rectangle, so the layout is worked out again from the app's own
    // width and tab setting, for the area below the title bar.
    const CentralLayout layout = central_layout(pane::Rect{0, kTitleBarHeight, 1000, 680}, options);
    ASSERT_TRUE(layout.tools_rect);
    // The header's second icon: 24 points square, centred 30 right of the first.
    ui.click(ImVec2(layout.tools_rect->min_x + 23 + 30, layout.tools_rect->min_y + 18), draw);
    EXPECT_EQ(app.tools_panel.view, tools::ToolsView::Explorer);
    EXPECT_EQ(core::current_settings()->tools_view, "explorer");
    EXPECT_EQ(core::load_settings().tools_view, "explorer") << "written to the settings file";

    ui.press_key(ui::kCtrl, ImGuiKey_Backslash, draw);
    // Closed but still on Explorer: closing the panel leaves the stored tab alone.
    EXPECT_FALSE(create_app(AppEnv{}).tools_panel.open) << "a new window starts as the panel was left";
    EXPECT_EQ(create_app(AppEnv{}).tools_panel.view, tools::ToolsView::Explorer);
    core::save_settings(before);
}

} // namespace
} // namespace qov::app

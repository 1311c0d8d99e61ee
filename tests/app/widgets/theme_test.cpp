// tests/app/widgets/theme_test.cpp
#include <gtest/gtest.h>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/support/isolated_home.hpp"
#include "ui/src/headless.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::widgets {
namespace {

TEST(Theme, SystemThemeFollowsTheDesktopFromTheNextFrame) {
    records::QovSettings settings = *core::current_settings();
    settings.theme = records::Theme::System;
    core::save_settings(settings);
    // Read after the save, so the comparison at the end catches a write made by creating the app
    // or by any of the frames.
    std::string saved = test::read_file(core::settings_path());

    ui::HeadlessContext ui;
    app::App app = app::create_app(app::AppEnv{});
    pane::FrameContext ctx;
    auto frame = [&] { ui.frame([&](ui::Frame& f) { app::update_frame(app, f, ctx); }); };

    struct Step { const char* name; ui::SystemTheme desktop; bool light; };
    // The order matters, as one app runs through all the steps: the unknown desktop comes right
    // after a light one, which shows that it falls back to dark instead of keeping the last known
    // theme.
    const Step kSteps[] = {
        {"dark desktop", ui::SystemTheme::Dark, false},
        {"switched to light", ui::SystemTheme::Light, true},
        {"not known: dark", ui::SystemTheme::Unknown, false},
        {"light again", ui::SystemTheme::Light, true},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        // Published before the frame, and a single frame must be enough for both the app's theme
        // and the toolkit's style to change.
        ui::publish_system_theme(step.desktop);
        frame();
        EXPECT_EQ(light_theme(), step.light);
        // The red channel serves as brightness: above 0.5 counts as a light background.
        const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        EXPECT_EQ(fill.x > 0.5f, step.light) << "the toolkit's colours follow";
    }
    EXPECT_EQ(test::read_file(core::settings_path()), saved) << "the settings file is left alone";
}

} // namespace
} // namespace qov::widgets

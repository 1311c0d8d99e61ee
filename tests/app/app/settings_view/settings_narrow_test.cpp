// tests/app/app/settings_view/settings_narrow_test.cpp
// The settings pages in a window about as narrow as it gets: a control that
// does not fit beside its label goes below it instead of past the column's
// edge, where it was cut off and could not be clicked.
#include <gtest/gtest.h>

#include "app/src/app/frame/title_bar.hpp"
#include "app/src/settings/settings_window.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

TEST(SettingsNarrow, EveryFeaturesFieldCanBeReachedInsideTheColumn) {
    constexpr float kWidth = 520;
    test::Window w(ImVec2(kWidth, 640));
    core::reset_settings_snapshot();
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Features);
    w.frames(3);
    const float left = 236 + 28;
    const float right = left + settings::settings_column_width(kWidth - 236);
    ASSERT_LT(right - left, 200) << "the column is not narrow";
    settings::SettingsWindow& window = *w.app.settings_window;

    // Clicks down the column at `x` until the field has the keys.
    const auto reach = [&](const settings::NumberField& field, float x) {
        for (float y = kTitleBarHeight + 60; y < 620; y += 4) {
            w.click(ImVec2(x, y));
            if (field.editing) return true;
        }
        return false;
    };
    // Its 70 points end where "seconds" (8 + 52) begins, at the column's right.
    ASSERT_TRUE(reach(window.toast_secs_field, right - 1 - 60 - 35)) << "the seconds field lies outside the column";
    w.press(ui::kCtrl, ImGuiKey_A);
    w.type_per_frame("45");
    EXPECT_FLOAT_EQ(window.settings.notif_toast_secs, 30);
    w.click(ImVec2(left + 5, kTitleBarHeight + 40));
    ASSERT_TRUE(reach(window.max_blocks_field, right - 35)) << "the blocks field lies outside the column";
}

} // namespace
} // namespace qov::app

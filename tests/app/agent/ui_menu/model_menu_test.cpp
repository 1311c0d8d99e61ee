// tests/app/agent/ui_menu/model_menu_test.cpp
#include "app/src/agent/ui_menu/model_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "app/src/agent/ui_menu/provider_icons.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/support/isolated_home.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent::ui_menu {
namespace {

// Drives the drawn menu through a headless context and reads the outcome back from the session.
// The menu is open while session.model_menu holds a value; choosing a row, pressing Escape or
// clicking outside empties it. The menu tests therefore assign open_model_menu_state first and
// draw a frame before sending input. Keys and clicks redraw through the same draw call, whose 1000
// by 700 screen and input top of 620 are repeated in the click test's arithmetic.
struct MenuWindow {
    qov::ui::HeadlessContext ui{ImVec2(1000, 700)};
    session::AgentSession session;
    void draw(qov::ui::Frame& f) {
        draw_model_menu(f, session, qov::ui::Rect{ImVec2(0, 0), ImVec2(1000, 700)}, 620, false);
    }
    void frame() { ui.frame([&](qov::ui::Frame& f) { draw(f); }); }
    void press(qov::ui::Modifiers m, ImGuiKey k) { ui.press_key(m, k, [&](qov::ui::Frame& f) { draw(f); }); }
};

TEST(ModelMenu, KeysMoveTheHighlightAndEnterChooses) {
    MenuWindow window;
    window.session.model = "o3";
    window.session.reasoning = "high";
    window.session.model_menu = open_model_menu_state(window.session);
    window.frame();
    ASSERT_TRUE(window.session.model_menu);
    // Built with an empty query like the menu's own filter, so the menu's highlight can index this
    // list.
    const auto rows = model_menu_rows("", "o3", window.session.bias, window.session.reasoning);
    EXPECT_EQ(rows[window.session.model_menu->highlight].label, "o3 (high)");

    window.press(qov::ui::kNoModifiers, ImGuiKey_DownArrow);
    EXPECT_EQ(rows[window.session.model_menu->highlight].label, "o3 (xhigh)");
    window.press(qov::ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(window.session.model_menu);
    EXPECT_EQ(window.session.model, "o3");
    EXPECT_EQ(window.session.reasoning, "xhigh");
    // Plain Enter changes this session alone; the saved default is still "auto".
    EXPECT_EQ(core::current_settings()->default_model_base, "auto");
}

TEST(ModelMenu, TypedQueryFiltersAndEscapeCloses) {
    MenuWindow window;
    window.session.model_menu = open_model_menu_state(window.session);
    window.frame();
    window.frame();
    // Unlike press and click, type_text gets no draw callback, so a frame has to follow before the
    // filter is read.
    window.ui.type_text("no such model");
    window.frame();
    ASSERT_TRUE(window.session.model_menu);
    EXPECT_EQ(window.session.model_menu->filter, "no such model");
    window.press(qov::ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(window.session.model_menu);  // nothing to choose
    window.press(qov::ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(window.session.model_menu);
    EXPECT_EQ(window.session.model, "auto");
}

TEST(ModelMenu, ClickOnARowChoosesItAndOutsideCloses) {
    MenuWindow window;
    window.session.model_menu = open_model_menu_state(window.session);
    window.frame();
    // The panel's top: 8 px above the input top minus its height; rows start 35 + 5 px below it.
    const float list = std::min(std::clamp(700 * 0.52f, 200.0f, 460.0f), 70 * 25.0f + 12);
    // Here list is 364 (700 * 0.52, below 70 * 25 + 12 = 1762), so top is 620 - 8 - 464 = 148. The
    // row count of 70 need not be exact: from 15 rows up the height limit decides.
    const float top = 620 - 8 - (list + 100);
    const float left = 1000 - 608;
    // Lands at (492, 250), the middle of the third 25 px row, which is "auto (genius)".
    window.ui.click(ImVec2(left + 100, top + 40 + 25 * 2 + 12), [&](qov::ui::Frame& f) { window.draw(f); });
    EXPECT_FALSE(window.session.model_menu);
    EXPECT_EQ(window.session.bias, "genius");
    EXPECT_TRUE(window.session.focus_input) << "the keys stay away from the input after a choice";
    // Cleared so that the last check proves closing sets it again, not the earlier choice.
    window.session.focus_input = false;

    window.session.model_menu = open_model_menu_state(window.session);
    window.frame();
    // (50, 50) is left of the panel's edge at 392 and above its top at 148.
    window.ui.click(ImVec2(50, 50), [&](qov::ui::Frame& f) { window.draw(f); });
    EXPECT_FALSE(window.session.model_menu);
    EXPECT_EQ(window.session.bias, "genius");
    EXPECT_TRUE(window.session.focus_input) << "closing the menu leaves the keys nowhere";
}

TEST(ProviderIcons, SixPicturesOfTheirSize) {
    for (std::string_view name : {"claude", "gemini", "deepseek", "meta", "moonshot", "qwen"})
        EXPECT_EQ(provider_icon_pixels(name).size(), static_cast<std::size_t>(kIconSide) * kIconSide * 4) << name;
    // A name without a picture gives an empty buffer, which callers can test for.
    EXPECT_TRUE(provider_icon_pixels("grok").empty());
    EXPECT_EQ(provider_mark(8).letter, "x");
}

} // namespace
} // namespace qov::agent::ui_menu

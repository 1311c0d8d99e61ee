// tests/app/app/settings_view/permissions_card_test.cpp
// The permissions set-up card in a whole headless window: its command shows
// it, every dismissal records "1" in the configuration folder, and the
// palette never offers the command here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/src/app/frame/commands.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/palette/palette_commands.hpp"
#include "app/src/palette/palette_filter.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

namespace fs = std::filesystem;
using test::Window;

std::optional<std::string> ack_text() {
    std::ifstream in(core::config_dir() / "permissions_ack", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "Got it" is the only button, at the bottom left of the card's 22 × 18 margins.
ImVec2 got_it(const ui::Rect& card) { return ImVec2(card.min.x + 22 + 14, card.max.y - 18 - 8); }

TEST(PermissionsCard, EveryDismissalClosesItAndRecordsOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;  // given the configuration folder
        std::function<void(Window&, const ui::Rect&)> dismiss;
    };
    const Case kCases[] = {
        {"Escape, with no configuration folder yet", [](const fs::path& dir) { fs::remove_all(dir); },
         [](Window& w, const ui::Rect&) { w.press(ui::kNoModifiers, ImGuiKey_Escape); }},
        {"a click on the backdrop, over an older file",
         [](const fs::path& dir) {
             fs::create_directories(dir);
             std::ofstream(dir / "permissions_ack") << "older\n";
         },
         [](Window& w, const ui::Rect& card) { w.click(ImVec2(card.min.x - 30, card.max.y + 30)); }},
        {"Got it", [](const fs::path&) {}, [](Window& w, const ui::Rect& card) { w.click(got_it(card)); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.frames(2);
        fs::remove(core::config_dir() / "permissions_ack");
        c.before(core::config_dir());
        run_command(w.app, palette::CommandCode::PermissionsSetup);
        w.frames(3);
        EXPECT_FALSE(w.app.status.toast_text) << "the command answered with a refusal";
        const ui::Rect card = w.area("permissions_card");
        ASSERT_FALSE(card.is_empty()) << "the card was not drawn";
        EXPECT_NEAR((card.min.x + card.max.x) / 2, 500, 1) << "not centred";
        EXPECT_NEAR((card.min.y + card.max.y) / 2, 340, 1);
        EXPECT_FLOAT_EQ(card.width(), 430 + 2 * 22);

        w.click(ImVec2((card.min.x + card.max.x) / 2, card.min.y + 30));
        ASSERT_TRUE(w.app.show_permissions_setup) << "a click inside the card closed it";
        c.dismiss(w, card);
        EXPECT_FALSE(w.app.show_permissions_setup);
        EXPECT_EQ(ack_text(), std::optional<std::string>("1"));

        // It can be shown again at any time.
        run_command(w.app, palette::CommandCode::PermissionsSetup);
        w.frames(2);
        EXPECT_TRUE(w.app.show_permissions_setup);
    }
}

// The palette lists the command for no query, so its card is never offered
// on this platform.
TEST(PermissionsCard, ThePaletteNeverListsItsCommand) {
    Window w;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_P);
    w.frames(2);
    ASSERT_TRUE(w.app.palette.open);
    for (const char* query : {"", "macOS permissions setup", "permissions", "help"}) {
        SCOPED_TRACE(query);
        w.app.palette.query = query;
        for (const palette::PaletteItem& item : palette::filter_palette(w.app.palette))
            if (item.kind == palette::PaletteItemKind::Command)
                EXPECT_NE(palette::shortcut_table()[item.index].code, palette::CommandCode::PermissionsSetup);
    }
    w.app.palette.query.clear();
    w.frames(1);
    w.ui.type_text("macOS permissions setup");
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_FALSE(w.app.show_permissions_setup);
}

} // namespace
} // namespace qov::app

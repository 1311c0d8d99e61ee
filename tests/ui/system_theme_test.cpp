// tests/ui/system_theme_test.cpp
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::ui {
namespace {

TEST(SystemTheme, GtkVariableThenSettingsFile) {
    struct Case { const char* name; std::optional<std::string_view> env, ini; SystemTheme want; };
    const Case kCases[] = {
        {"dark variant in GTK_THEME", "Adwaita:dark", std::nullopt, SystemTheme::Dark},
        {"GTK_THEME wins over the file", "Adwaita", "gtk-application-prefer-dark-theme=1", SystemTheme::Light},
        {"empty GTK_THEME is not set", "", "gtk-theme-name = Arc-Dark", SystemTheme::Dark},
        {"prefer dark", std::nullopt, "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=true", SystemTheme::Dark},
        {"light theme name", std::nullopt, "[Settings]\ngtk-theme-name=Adwaita\n", SystemTheme::Light},
        {"no theme key", std::nullopt, "[Settings]\ngtk-font-name=Sans 10\n", SystemTheme::Unknown},
        {"nothing to read", std::nullopt, std::nullopt, SystemTheme::Unknown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme_from_gtk(c.env, c.ini), c.want);
    }
}

TEST(SystemTheme, ReadsTheUsersGtkSettings) {
    test::TempDir dir;
    dir.write("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Yaru-dark\n");
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("GTK_THEME");
    EXPECT_EQ(system_theme(), SystemTheme::Dark);
}

} // namespace
} // namespace qov::ui

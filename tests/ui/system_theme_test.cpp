// tests/ui/system_theme_test.cpp
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/temp_dir.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::ui {
namespace {

// Checks how the theme is decided, from plain strings first and then with the follower running.
// The two table tests pass text straight to theme_from_gtk and theme_from_portal, so they need no
// files, bus or environment. The last test sets the environment before it first reads the theme,
// starts the follower, rewrites the settings file and waits for the callback to announce each
// theme.
TEST(SystemTheme, GtkVariableThenSettingsFile) {
    struct Case { const char* name; std::optional<std::string_view> env, ini; SystemTheme want; };
    const Case kCases[] = {
        {"dark variant in GTK_THEME", "Adwaita:dark", std::nullopt, SystemTheme::Dark},
        {"GTK_THEME wins over the file", "Adwaita", "gtk-application-prefer-dark-theme=1", SystemTheme::Light},
        {"empty GTK_THEME is not set", "", "gtk-theme-name = Arc-Dark", SystemTheme::Dark},
        {"prefer dark", std::nullopt, "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=true", SystemTheme::Dark},
        {"light theme name", std::nullopt, "[Settings]\ngtk-theme-name=Adwaita\n", SystemTheme::Light},
        {"prefer dark off, no theme name", std::nullopt, "[Settings]\ngtk-application-prefer-dark-theme=0\n", SystemTheme::Light},
        {"prefer dark off, a dark theme name", std::nullopt, "gtk-application-prefer-dark-theme=false\ngtk-theme-name=Arc-Dark", SystemTheme::Dark},
        {"no theme key", std::nullopt, "[Settings]\ngtk-font-name=Sans 10\n", SystemTheme::Unknown},
        {"nothing to read", std::nullopt, std::nullopt, SystemTheme::Unknown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme_from_gtk(c.env, c.ini), c.want);
    }
}

TEST(SystemTheme, PortalColourScheme) {
    struct Case { const char* name; std::string_view reply; SystemTheme want; };
    // Read wraps the number in two variants and ReadOne in one, and both forms must parse. The
    // whole number counts: 12 is Unknown, not Dark for its first digit or Light for its last.
    const Case kCases[] = {
        {"Read prefers dark", "(<<uint32 1>>,)\n", SystemTheme::Dark},
        {"ReadOne prefers light", "(<uint32 2>,)\n", SystemTheme::Light},
        {"no preference", "(<<uint32 0>>,)\n", SystemTheme::Unknown},
        {"a value of two digits", "(<uint32 12>,)", SystemTheme::Unknown},
        {"not a number", "(<'dark'>,)", SystemTheme::Unknown},
        {"empty", "", SystemTheme::Unknown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme_from_portal(c.reply), c.want);
    }
}

// Without a session bus the GTK settings decide; the follower notices the
// user changing them while it runs.
TEST(SystemTheme, FollowerNoticesTheDesktopChanging) {
    test::TempDir dir;
    std::filesystem::path ini = dir.write("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Yaru-dark\n");
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Nothing listens on this socket, so the portal can't answer and the settings file decides.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    unsetenv("GTK_THEME");
    EXPECT_EQ(read_system_theme(), SystemTheme::Dark);

    std::mutex mutex;
    std::condition_variable changed;
    int changes = 0;
    follow_system_theme([&] {
        std::lock_guard lock(mutex);
        ++changes;
        changed.notify_all();
    });
    auto wait_for = [&](SystemTheme want) {
        std::unique_lock lock(mutex);
        // The theme is checked before sleeping, so a change that came before the wait still
        // counts.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return followed_system_theme() == want; });
    };
    EXPECT_TRUE(wait_for(SystemTheme::Dark));
    // The temporary stream is closed at the end of this statement, so the new text is in the file
    // before the wait starts.
    std::ofstream(ini) << "[Settings]\ngtk-theme-name=Adwaita\n";
    EXPECT_TRUE(wait_for(SystemTheme::Light));
    follow_system_theme({});  // the callback's locals go away with the test
    std::lock_guard lock(mutex);
    // The starting theme is announced as well: Dark is the first call and Light the second. A
    // third would mean a call without a change.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace qov::ui

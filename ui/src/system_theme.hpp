// ui/src/system_theme.hpp
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qov::ui {

enum class SystemTheme : std::uint8_t { Unknown, Light, Dark };

// The desktop's light or dark preference, read now: the desktop portal's
// appearance setting over the session bus (in-process, waiting at most a
// second), and when it has none, GTK's (the GTK_THEME variable, then the
// user's GTK 4 and GTK 3 settings.ini). Blocks: never on the UI thread.
SystemTheme read_system_theme();

// The rules behind read_system_theme. `portal_reply` is the printed form of
// the portal's Settings.Read or ReadOne of org.freedesktop.appearance
// color-scheme ("(<<uint32 1>>,)"): 1 prefers dark, 2 prefers light, 0 (no
// preference) and anything else say nothing.
SystemTheme theme_from_portal(std::string_view portal_reply);
// `gtk_theme` is GTK_THEME's value (none when unset), `settings_ini` a
// settings.ini's text (none when unreadable).
SystemTheme theme_from_gtk(std::optional<std::string_view> gtk_theme, std::optional<std::string_view> settings_ini);

// Follows the desktop while the program runs: the first call starts one
// thread that reads the preference at once and again whenever the portal
// signals a change of its colour scheme or GTK's settings files change (no
// polling), and calls `on_change` (on that thread) whenever the preference
// changes. Later calls only replace the callback.
void follow_system_theme(std::function<void()> on_change);
// The last preference the follower read; Unknown before its first read or
// when it was never started. Any thread; never blocks.
SystemTheme followed_system_theme();
// Publishes a preference as the follower would (for tests).
void publish_system_theme(SystemTheme theme);

} // namespace qov::ui

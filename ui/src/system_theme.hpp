// ui/src/system_theme.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace qov::ui {

enum class SystemTheme : std::uint8_t { Unknown, Light, Dark };

// The desktop's light or dark preference as GTK programs see it: the
// GTK_THEME variable, then the user's GTK 4 and GTK 3 settings.ini. Reads a
// small file; call it when the theme is resolved, not every frame.
SystemTheme system_theme();

// The rule behind system_theme: `gtk_theme` is GTK_THEME's value (none when
// unset), `settings_ini` a settings.ini's text (none when unreadable).
SystemTheme theme_from_gtk(std::optional<std::string_view> gtk_theme, std::optional<std::string_view> settings_ini);

} // namespace qov::ui

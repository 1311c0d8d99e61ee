// app/src/app/settings_view/settings_view.hpp
#pragma once
#include "app/src/settings/settings_window.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The page's header row, with its title and close button.
inline constexpr float kSettingsHeaderHeight = 26;

// One frame of the window in `area`, which it fills: header, the sidebar
// with its search and pages, the page's body. Escape or the close button
// close it at once. Saves the settings once in a frame that changed them.
settings::SettingsRequest draw_settings_window(ui::Frame& f, const ui::Rect& area, settings::SettingsWindow& window);

// The page's body below its heading; `changed` is raised by any control
// that edited the working copy.
void draw_settings_page(ui::Frame& f, settings::SettingsWindow& window, settings::SettingsRequest& request);

} // namespace qov::app

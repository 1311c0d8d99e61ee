// app/src/app/settings_view/security_page.hpp
#pragma once
#include "app/src/settings/security.hpp"

namespace qov::ui {
class Frame;
}

namespace qov::app {

struct SettingsWindow;

// The page body below its heading: the password card, the devices and the
// history.
void draw_security_page(ui::Frame& f, SettingsWindow& window);

} // namespace qov::app

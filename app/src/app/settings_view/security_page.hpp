// app/src/app/settings_view/security_page.hpp
#pragma once
#include "app/src/settings/security.hpp"

namespace qov::ui {
class Frame;
}

namespace qov::settings {
struct SettingsWindow;
}

namespace qov::app {

// The page body below its heading: the password card, the devices and the
// history.
void draw_security_page(ui::Frame& f, settings::SettingsWindow& window);

} // namespace qov::app

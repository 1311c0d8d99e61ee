// app/src/app/settings_view/provider_keys_section.hpp
#pragma once
#include <string_view>

#include "app/src/settings/provider_keys.hpp"

namespace qov::ui {
class Frame;
}

namespace qov::settings {
struct SettingsWindow;
}

namespace qov::app {

// The Save and Remove buttons: the typed text moves to the worker and is
// wiped here; the outcome line comes with the check's answer.
void save_typed_key(settings::SettingsWindow& window, std::string_view id);
void remove_saved_key(settings::SettingsWindow& window, std::string_view id);

// The section at the AI page's foot.
void draw_provider_keys_section(ui::Frame& f, settings::SettingsWindow& window);

} // namespace qov::app

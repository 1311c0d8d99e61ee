// app/src/app/settings_view/profile_page.hpp
#pragma once
#include <string_view>

#include "app/src/widgets/widgets.hpp"
#include "app/src/app/settings_view/settings_rows.hpp"
#include "app/src/settings/settings_window.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The Profile page below its heading: the header card with the avatar, the
// personal and account cards with the photo row, the save row. Polls the
// save and the photo operations each frame.
void draw_profile_page(ui::Frame& f, settings::SettingsWindow& window);

// A card `width` wide with 16 points of margin, and 12 points after it.
template <class Body> void profile_card(float width, Body&& body) {
    widgets::card_behind(width - 32, ImVec2(16, 16), 10, widgets::settings_ink::kField(), widgets::settings_ink::kFieldBorder(), body);
    ImGui::Dummy(ImVec2(0, 12));
}

} // namespace qov::app

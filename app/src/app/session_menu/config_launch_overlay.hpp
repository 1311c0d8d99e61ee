// app/src/app/session_menu/config_launch_overlay.hpp
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/src/app/session_menu/param_dialog.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The modal layer under the parameter form of a tab configuration: a dimmed
// full-window backdrop and a 460-point card near the top centre. The form
// itself is drawn by the caller's body. UI thread.

inline constexpr float kConfigLaunchWidth = 460;
inline constexpr float kConfigLaunchPadX = 22, kConfigLaunchPadY = 18;
inline constexpr float kConfigLaunchTopShare = 0.18f, kConfigLaunchMinTop = 40;
inline constexpr std::uint8_t kConfigLaunchBackdropAlpha = 120;

struct ConfigLaunchResult {
    enum class Kind : std::uint8_t { None, Closed, Confirmed };
    Kind kind = Kind::None;                     // None keeps the form open
    std::map<std::string, std::string> values;  // Confirmed: parameter name → value
};

// The card's top-left corner in a window of `size`: centred across, at 18 %
// of the height but never above 40 points.
ImVec2 config_launch_origin(ImVec2 size);

// A click on the backdrop or Escape (consumed) closes; otherwise the card is
// drawn (area "config_launch") and `form`'s result is returned.
ConfigLaunchResult show_config_launch_dialog(ui::Frame& f, const std::function<ConfigLaunchResult()>& form);

// The parameter dialog of `dialog` inside that card.
ConfigLaunchResult show_config_launch(ui::Frame& f, ParamDialog& dialog, bool light);

} // namespace qov::app

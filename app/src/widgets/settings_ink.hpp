// app/src/widgets/settings_ink.hpp
#pragma once

#include "app/src/widgets/theme.hpp"

namespace qov::widgets {

// The colours of the settings window, which the cards and popups drawn in
// its style (the inbox, the permissions card, the update dialog) share.
namespace settings_ink {
inline const Themed kWindow = theme_pair(Token::surface);
inline const Themed kPrimary = theme_pair(Token::text_primary);
inline const Themed kWeak = theme_pair(Token::text_secondary);
inline const Themed kAccent = theme_pair(Token::accent);
inline const Themed kSelected = theme_pair(Token::text_on_accent);
inline const Themed kHover = theme_pair(Token::fill_hover);
inline const Themed kField = theme_pair(Token::surface_card);
inline const Themed kFieldBorder = theme_pair(Token::border);
inline const Themed kError = theme_pair(Token::danger_settings);
inline const Themed kWarning = theme_pair(Token::warning_settings);
inline const Themed kSwitchOff = theme_pair(Token::border_segment);
} // namespace settings_ink

} // namespace qov::widgets

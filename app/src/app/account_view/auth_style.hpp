// app/src/app/account_view/auth_style.hpp
#pragma once
#include <optional>
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The sign-in form's and the browser panel's text styles, shared by both.

inline const Themed kAuthStrong{rgb(23, 24, 27), rgb(225, 225, 225)};
inline const Themed kAuthWeak{rgb(95, 97, 103), rgb(128, 128, 128)};
inline const Themed kAuthAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
inline const Themed kAuthError{rgb(192, 39, 44), rgb(224, 85, 85)};
inline const Themed kAuthPrimaryLabel{rgb(245, 245, 246), rgb(12, 12, 12)};
inline const Themed kAuthDivider{rgb(33, 34, 36, 89), rgb(45, 45, 45, 89)};
inline const Themed kAuthCardFill{rgb(255, 255, 255), rgb(22, 24, 27)};
inline const Themed kAuthCardBorder{rgb(216, 217, 220), rgb(36, 36, 36)};
inline const Themed kAuthCloseHover{rgb(235, 236, 239), rgb(28, 28, 28)};

// One line of text at the cursor in the given size, colour and face,
// wrapped at the form's width.
void auth_text(ui::Frame& f, std::string_view text, float size, ImU32 colour,
               ui::FontFamily family = ui::FontFamily::Proportional);
// Empty vertical room.
void auth_gap(float height);
// A link: text that reacts to the pointer; true when clicked. A disabled
// link is drawn in the weak colour and does not react.
bool auth_link(ui::Frame& f, const char* id, std::string_view text, float size, bool enabled = true);
// A spinner of `size` points at the cursor, turning with the frame clock.
void auth_spinner(ui::Frame& f, float size);
// A button of a fixed size with its label at `size` in `ink`, filled with
// `fill` or the theme's button colours; a disabled one does not react.
bool auth_button(ui::Frame& f, const char* label, ImVec2 box, float size, ImU32 ink,
                 std::optional<ImU32> fill = std::nullopt, bool enabled = true);

} // namespace qov::app

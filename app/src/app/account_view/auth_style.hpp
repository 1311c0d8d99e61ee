// app/src/app/account_view/auth_style.hpp
#pragma once
#include <optional>
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The sign-in form's and the browser panel's text styles, shared by both.

inline const widgets::Themed kAuthStrong = widgets::theme_pair(widgets::Token::text_primary);
inline const widgets::Themed kAuthWeak = widgets::theme_pair(widgets::Token::text_secondary);
inline const widgets::Themed kAuthAccent = widgets::theme_pair(widgets::Token::accent);
inline const widgets::Themed kAuthError = widgets::theme_pair(widgets::Token::danger);
inline const widgets::Themed kAuthPrimaryLabel = widgets::theme_pair(widgets::Token::surface);
inline const widgets::Themed kAuthDivider = widgets::theme_pair(widgets::Token::divider_auth);
inline const widgets::Themed kAuthCardFill = widgets::theme_pair(widgets::Token::surface_card_cool);
inline const widgets::Themed kAuthCardBorder = widgets::theme_pair(widgets::Token::border);
inline const widgets::Themed kAuthCloseHover = widgets::theme_pair(widgets::Token::fill_hover);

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

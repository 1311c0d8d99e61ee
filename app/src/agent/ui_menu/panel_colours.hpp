// app/src/agent/ui_menu/panel_colours.hpp
#pragma once
#include <cstdint>

#include "app/src/widgets/theme.hpp"
#include "imgui.h"

namespace qov::agent::ui_menu {

// The theme the agent panel paints with: mirrored from the application's
// theme flag by the pane's drawing each frame. UI thread only.
void set_light_palette(bool light);
bool light_palette();

// What the card painters need of the theme and the settings.
struct Look {
    bool is_light = false;
    float font_size = 15.0f;
};

// A light / dark colour pair, chosen at paint time.
using Pair = app::Themed;
// The panel names the theme's tokens by their short names.
using app::black_at;
using app::theme_colour;
using app::theme_pair;
using app::Token;

// Every channel, alpha included, times k, rounded and clamped.
ImU32 scaled(ImU32 colour, float k);
// The alpha alone replaced by `alpha` (0–1).
ImU32 with_alpha(ImU32 colour, float alpha);

// The colours the panel's views share, one per role.
namespace colours {
inline constexpr Pair kText = app::theme_pair(app::Token::text_primary);
inline constexpr Pair kWeakText = app::theme_pair(app::Token::text_secondary);
inline constexpr Pair kAccent = app::theme_pair(app::Token::accent);
inline constexpr Pair kLink = app::theme_pair(app::Token::link);
inline constexpr Pair kGreen = app::theme_pair(app::Token::success);
inline constexpr Pair kRed = app::theme_pair(app::Token::danger);
inline constexpr Pair kAmber = app::theme_pair(app::Token::warning);
inline constexpr Pair kPink = app::theme_pair(app::Token::pink);
// The panel's background, also the footer's and the text on accent fills.
inline constexpr Pair kPanel = app::theme_pair(app::Token::surface);
inline constexpr Pair kHeaderFill = app::theme_pair(app::Token::fill_agent_header);
inline constexpr Pair kCardFill = app::theme_pair(app::Token::surface_card_cool);
// Card borders and separator lines.
inline constexpr Pair kBorder = app::theme_pair(app::Token::border);
// Outlines of chips, menus, outlined buttons and boxes.
inline constexpr Pair kStroke = app::theme_pair(app::Token::stroke);
inline constexpr Pair kHoverFill = app::theme_pair(app::Token::fill_agent_hover);
// Key caps, secondary buttons and the model chip.
inline constexpr Pair kNeutralFill = app::theme_pair(app::Token::fill_neutral);
inline constexpr Pair kCapBorder = app::theme_pair(app::Token::border_strong);
// Labels of the cards' filled buttons.
inline constexpr Pair kOnBlue = app::theme_pair(app::Token::text_on_accent);
inline constexpr Pair kNoteFill = app::theme_pair(app::Token::surface_note);
inline constexpr Pair kOutputFill = app::theme_pair(app::Token::surface_output);
inline constexpr Pair kOutputText = app::theme_pair(app::Token::text_output);
inline constexpr Pair kShellOutput = app::theme_pair(app::Token::text_shell_output);
}  // namespace colours

} // namespace qov::agent::ui_menu

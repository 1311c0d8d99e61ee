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
using Pair = widgets::Themed;
// The panel names the theme's tokens by their short names.
using widgets::black_at;
using widgets::theme_colour;
using widgets::theme_pair;
using widgets::Token;

// Every channel, alpha included, times k, rounded and clamped.
ImU32 scaled(ImU32 colour, float k);
// The alpha alone replaced by `alpha` (0–1).
ImU32 with_alpha(ImU32 colour, float alpha);

// The colours the panel's views share, one per role.
namespace colours {
inline constexpr Pair kText = widgets::theme_pair(widgets::Token::text_primary);
inline constexpr Pair kWeakText = widgets::theme_pair(widgets::Token::text_secondary);
inline constexpr Pair kAccent = widgets::theme_pair(widgets::Token::accent);
inline constexpr Pair kLink = widgets::theme_pair(widgets::Token::link);
inline constexpr Pair kGreen = widgets::theme_pair(widgets::Token::success);
inline constexpr Pair kRed = widgets::theme_pair(widgets::Token::danger);
inline constexpr Pair kAmber = widgets::theme_pair(widgets::Token::warning);
inline constexpr Pair kPink = widgets::theme_pair(widgets::Token::pink);
// The panel's background, also the footer's and the text on accent fills.
inline constexpr Pair kPanel = widgets::theme_pair(widgets::Token::surface);
inline constexpr Pair kHeaderFill = widgets::theme_pair(widgets::Token::fill_agent_header);
inline constexpr Pair kCardFill = widgets::theme_pair(widgets::Token::surface_card_cool);
// Card borders and separator lines.
inline constexpr Pair kBorder = widgets::theme_pair(widgets::Token::border);
// Outlines of chips, menus, outlined buttons and boxes.
inline constexpr Pair kStroke = widgets::theme_pair(widgets::Token::stroke);
inline constexpr Pair kHoverFill = widgets::theme_pair(widgets::Token::fill_agent_hover);
// Key caps, secondary buttons and the model chip.
inline constexpr Pair kNeutralFill = widgets::theme_pair(widgets::Token::fill_neutral);
inline constexpr Pair kCapBorder = widgets::theme_pair(widgets::Token::border_strong);
// Labels of the cards' filled buttons.
inline constexpr Pair kOnBlue = widgets::theme_pair(widgets::Token::text_on_accent);
inline constexpr Pair kNoteFill = widgets::theme_pair(widgets::Token::surface_note);
inline constexpr Pair kOutputFill = widgets::theme_pair(widgets::Token::surface_output);
inline constexpr Pair kOutputText = widgets::theme_pair(widgets::Token::text_output);
inline constexpr Pair kShellOutput = widgets::theme_pair(widgets::Token::text_shell_output);
}  // namespace colours

} // namespace qov::agent::ui_menu

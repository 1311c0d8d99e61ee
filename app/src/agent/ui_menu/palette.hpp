// app/src/agent/ui_menu/palette.hpp
#pragma once
#include <cstdint>

#include "imgui.h"

namespace qov::agent_ui {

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
struct Pair {
    ImU32 light, dark;
    constexpr ImU32 operator()(bool is_light) const { return is_light ? light : dark; }
};

constexpr ImU32 hex(std::uint32_t rgb, std::uint8_t alpha = 255) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

// Every channel, alpha included, times k, rounded and clamped.
ImU32 scaled(ImU32 colour, float k);
// The alpha alone replaced by `alpha` (0–1).
ImU32 with_alpha(ImU32 colour, float alpha);

// The colours the panel's views share, one per role.
namespace colours {
inline constexpr Pair kText{hex(0x17181B), hex(0xE1E1E1)};
inline constexpr Pair kWeakText{hex(0x5F6167), hex(0x808080)};
inline constexpr Pair kAccent{hex(0x0F5BD1), hex(0x5B9BFF)};
inline constexpr Pair kLink{hex(0x1257C9), hex(0x5B9DF2)};
inline constexpr Pair kGreen{hex(0x0F6E2A), hex(0x3DBF58)};
inline constexpr Pair kRed{hex(0xC0272C), hex(0xE05555)};
inline constexpr Pair kAmber{hex(0x7D5800), hex(0xE8B44C)};
inline constexpr Pair kPink{hex(0xAD2166), hex(0xF472B6)};
// The panel's background, also the footer's and the text on accent fills.
inline constexpr Pair kPanel{hex(0xF5F5F6), hex(0x0C0C0C)};
inline constexpr Pair kHeaderFill{hex(0xF2F2F4), hex(0x171719)};
inline constexpr Pair kCardFill{hex(0xFFFFFF), hex(0x16181B)};
// Card borders and separator lines.
inline constexpr Pair kBorder{hex(0xD8D9DC), hex(0x242424)};
// Outlines of chips, menus, outlined buttons and boxes.
inline constexpr Pair kStroke{hex(0xD5D6DA), hex(0x333333)};
inline constexpr Pair kHoverFill{hex(0xEDEDEF), hex(0x2A2A2A)};
// Key caps, secondary buttons and the model chip.
inline constexpr Pair kNeutralFill{hex(0xE4E5E8), hex(0x3E3E3E)};
inline constexpr Pair kCapBorder{hex(0xC9CBD0), hex(0x4A4A4A)};
// Labels of the cards' filled buttons.
inline constexpr Pair kOnBlue{hex(0xFFFFFF), hex(0x081120)};
inline constexpr Pair kNoteFill{hex(0xFFFFFF), hex(0x1E1E1E)};
inline constexpr Pair kOutputFill{hex(0xF7F8FA), hex(0x0C0E13)};
inline constexpr Pair kOutputText{hex(0x55585F), hex(0x9AA2B2)};
inline constexpr Pair kShellOutput{hex(0x33353B), hex(0xC2C8D4)};
}  // namespace colours

}  // namespace qov::agent_ui

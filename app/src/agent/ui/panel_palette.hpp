// app/src/agent/ui/panel_palette.hpp
#pragma once
#include <cstdint>

#include "imgui.h"

namespace qov::agent::ui {

// The palette the agent panel paints with: written by the frame when the
// theme is applied, read while painting. UI thread only.
void set_light_palette(bool light);
bool light_palette();

// A light / dark colour pair chosen at paint time.
struct Pair {
    ImU32 light;
    ImU32 dark;
    ImU32 operator()() const { return light_palette() ? light : dark; }
};
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return IM_COL32(r, g, b, a);
}
// Every channel and the alpha multiplied by k.
ImU32 scaled(ImU32 colour, float k);

inline const Pair kMainText{rgb(0x17, 0x18, 0x1B), rgb(0xE1, 0xE1, 0xE1)};
inline const Pair kWeakText{rgb(0x5F, 0x61, 0x67), rgb(0x80, 0x80, 0x80)};
inline const Pair kAccent{rgb(0x0F, 0x5B, 0xD1), rgb(0x5B, 0x9B, 0xFF)};
inline const Pair kAmber{rgb(0x7D, 0x58, 0x00), rgb(0xE8, 0xB4, 0x4C)};
inline const Pair kGreen{rgb(0x0F, 0x6E, 0x2A), rgb(0x3D, 0xBF, 0x58)};
inline const Pair kRed{rgb(0xC0, 0x27, 0x2C), rgb(0xE0, 0x55, 0x55)};
inline const Pair kCardFill{rgb(0xFF, 0xFF, 0xFF), rgb(0x16, 0x18, 0x1B)};
inline const Pair kPanelFill{rgb(0xFA, 0xFA, 0xFB), rgb(0x11, 0x11, 0x12)};
inline const Pair kHeaderFill{rgb(0xF2, 0xF2, 0xF4), rgb(0x17, 0x17, 0x19)};
inline const Pair kSeparator{rgb(0xD8, 0xD9, 0xDC), rgb(0x24, 0x24, 0x24)};
inline const Pair kHoverFill{rgb(0xEC, 0xED, 0xF0), rgb(0x22, 0x23, 0x26)};
inline const Pair kCapFill{rgb(0xE4, 0xE5, 0xE8), rgb(0x3E, 0x3E, 0x3E)};
inline const Pair kCapBorder{rgb(0xC9, 0xCB, 0xD0), rgb(0x4A, 0x4A, 0x4A)};

} // namespace qov::agent::ui

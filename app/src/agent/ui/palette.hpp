// app/src/agent/ui/palette.hpp
#pragma once
#include <cstdint>

#include "imgui.h"

namespace qov::agent_ui {

// What the panel's painters need of the theme and settings; the panel fills
// it from the process's theme flag and the settings snapshot each frame.
struct Look {
    bool is_light = false;
    float font_size = 15.0f;
};

// A light / dark colour pair, chosen at paint time.
struct Pair {
    ImU32 light, dark;
    ImU32 operator()(const Look& look) const { return look.is_light ? light : dark; }
};

constexpr ImU32 hex(std::uint32_t rgb, std::uint8_t alpha = 255) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

// Every channel, alpha included, times k, rounded and clamped.
ImU32 scale_colour(ImU32 colour, float k);

namespace colours {
inline constexpr Pair kCardFill{hex(0xFFFFFF), hex(0x16181B)};
inline constexpr Pair kBorder{hex(0xD8D9DC), hex(0x242424)};
inline constexpr Pair kText{hex(0x17181B), hex(0xE1E1E1)};
inline constexpr Pair kWeak{hex(0x5F6167), hex(0x808080)};
inline constexpr Pair kSuccess{hex(0x0F6E2A), hex(0x3DBF58)};
inline constexpr Pair kError{hex(0xC0272C), hex(0xE05555)};
inline constexpr Pair kAttention{hex(0x7D5800), hex(0xE8B44C)};
inline constexpr Pair kAction{hex(0x0F5BD1), hex(0x5B9BFF)};
inline constexpr Pair kLink{hex(0x1257C9), hex(0x5B9DF2)};
inline constexpr Pair kOnBlue{hex(0xFFFFFF), hex(0x081120)};
inline constexpr Pair kSecondaryFill{hex(0xE4E5E8), hex(0x3E3E3E)};
inline constexpr Pair kSecondaryBorder{hex(0xD5D6DA), hex(0x333333)};
inline constexpr Pair kUserMark{hex(0xAD2166), hex(0xF472B6)};
inline constexpr Pair kNoteFill{hex(0xFFFFFF), hex(0x1E1E1E)};
inline constexpr Pair kOutputFill{hex(0xF7F8FA), hex(0x0C0E13)};
inline constexpr Pair kOutputText{hex(0x55585F), hex(0x9AA2B2)};
inline constexpr Pair kShellOutput{hex(0x33353B), hex(0xC2C8D4)};
inline constexpr Pair kPanel{hex(0xF5F5F6), hex(0x0C0C0C)};
} // namespace colours

} // namespace qov::agent_ui

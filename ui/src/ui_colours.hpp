// ui/src/ui_colours.hpp
// The colours the toolkit adapter draws with itself. The adapter sits below
// the widgets and cannot read their theme, so its few colours live here, each
// the same value as the widgets' token of that role.
#pragma once
#include <cstdint>

#include "imgui.h"

namespace qov::ui::colours {

// A light / dark colour pair, chosen by the caller's palette flag.
struct Pair {
    ImU32 light, dark;
    constexpr ImU32 operator()(bool is_light) const { return is_light ? light : dark; }
};

constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

// The compose box (widgets' surface_card, border, accent, text_primary,
// text_secondary, fill_neutral and border_strong).
inline constexpr Pair kComposeFill{rgb(0xFF, 0xFF, 0xFF), rgb(0x16, 0x16, 0x16)};
inline constexpr Pair kComposeTopLine{rgb(0xD8, 0xD9, 0xDC), rgb(0x24, 0x24, 0x24)};
inline constexpr Pair kComposeAccent{rgb(0x0F, 0x5B, 0xD1), rgb(0x5B, 0x9B, 0xFF)};
inline constexpr Pair kComposeText{rgb(0x17, 0x18, 0x1B), rgb(0xE1, 0xE1, 0xE1)};
inline constexpr Pair kComposeGrey{rgb(0x5F, 0x61, 0x67), rgb(0x80, 0x80, 0x80)};
inline constexpr Pair kComposeCapFill{rgb(0xE4, 0xE5, 0xE8), rgb(0x3E, 0x3E, 0x3E)};
inline constexpr Pair kComposeCapBorder{rgb(0xC9, 0xCB, 0xD0), rgb(0x4A, 0x4A, 0x4A)};
inline constexpr ImU32 kTransparent = IM_COL32(0, 0, 0, 0);
// The line of the note window shown when the program cannot start.
inline constexpr ImU32 kNoteText = rgb(200, 200, 200);

} // namespace qov::ui::colours

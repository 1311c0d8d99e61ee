// shell/src/sgr.hpp
#pragma once
#include <cstdint>

#include "shell/src/vt_parser.hpp"

namespace qov::shell {

// Colour words: 0 default; 1-8 palette 0-7; 9-16 palette 8-15; 17-256 the
// 256-colour index + 1; kDirectColour | r << 16 | g << 8 | b for direct
// colour. The view maps them to its theme.
constexpr std::uint32_t kDefaultColour = 0;
constexpr std::uint32_t kDirectColour = 0x80000000u;

// What SGR sets: the pen of the grid and the style of a block's runs alike.
struct SpanStyle {
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;  // 0: no background
    bool bold = false;
    bool italic = false;
    bool reverse = false;  // the view swaps foreground and background
    bool underline = false;
    friend bool operator==(const SpanStyle&, const SpanStyle&) = default;
};

// Applies one SGR sequence's parameters left to right, as xterm does: no
// parameter resets; 38 and 48 take 5;i or 2;r;g;b (or their ':' forms),
// with values clamped to their range; codes it does not keep (blink,
// hidden, the underline colour) are skipped.
void apply_sgr(const VtParams& params, SpanStyle& style);

} // namespace qov::shell

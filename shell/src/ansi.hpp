// shell/src/ansi.hpp
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::shell {

// Raw command output turned into coloured runs of text. Only foreground colour
// and bold survive; every other escape sequence is removed whole. All functions
// are pure, safe on any thread, and accept any bytes: input is meant to be
// UTF-8, and bytes that are not are passed through untouched.

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct StyledSpan {
    std::string text;         // never empty in spans made here
    std::optional<Rgb> fg;    // none: the view's default text colour
    bool bold = false;
    friend bool operator==(const StyledSpan&, const StyledSpan&) = default;
};

// One output line: `text` is its spans' texts joined, so byte offsets into the
// line and into its spans run together. No CR, LF or escape sequence remains.
struct StyledLine {
    std::string text;
    std::vector<StyledSpan> spans;
    friend bool operator==(const StyledLine&, const StyledLine&) = default;
};

// SGR 30–37 / 256-colour 0–7, and SGR 90–97 / 256-colour 8–15.
inline constexpr std::array<Rgb, 8> normal_palette{{
    {0, 0, 0}, {205, 49, 49}, {13, 188, 121}, {229, 229, 16},
    {36, 114, 200}, {188, 63, 188}, {17, 168, 205}, {229, 229, 229},
}};
inline constexpr std::array<Rgb, 8> bright_palette{{
    {102, 102, 102}, {241, 76, 76}, {35, 209, 139}, {245, 245, 67},
    {59, 142, 234}, {214, 112, 214}, {41, 184, 219}, {255, 255, 255},
}};

// The xterm 256-colour table: the two palettes, a 6×6×6 cube, 24 greys.
Rgb color_256(std::uint8_t index);

// The runs in order. CR is dropped everywhere; LF stays inside the runs. A run
// ends only at a colour or bold change and at the end, so neighbouring runs
// may share a style.
std::vector<StyledSpan> parse_ansi(std::string_view text);

// The text with every escape sequence and CR removed.
std::string strip_ansi(std::string_view text);

// One line per LF; a final LF adds no empty line, and empty input gives none.
std::vector<StyledLine> ansi_lines(std::string_view text);

} // namespace qov::shell

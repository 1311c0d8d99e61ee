// shell/src/sgr.cpp
#include "shell/src/sgr.hpp"

#include <algorithm>
#include <optional>

namespace qov::shell {
namespace {

constexpr std::uint32_t kPaletteIndexCount = 256;

std::uint32_t indexed_colour(std::uint32_t index) { return std::min(index, kPaletteIndexCount - 1) + 1; }

std::uint32_t direct_colour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    auto byte = [](std::uint32_t v) { return std::min<std::uint32_t>(v, 255); };
    return kDirectColour | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The extended colour after 38/48/58 at values[i]. With sub-parameters
// (38:5:n, 38:2:r:g:b, 38:2:space:r:g:b) only its own group is read;
// otherwise the following parameters are (38;5;n, 38;2;r;g;b). Returns the
// index after the codes used up; sets `colour` when one was given.
std::size_t extended_colour(const VtParams& p, std::size_t i, std::optional<std::uint32_t>& colour) {
    auto value = [&](std::size_t k) -> std::uint32_t { return k < p.count ? p.values[k] : 0; };
    std::size_t group_end = i + 1;
    while (group_end < p.count && p.is_sub[group_end]) ++group_end;
    if (group_end > i + 1) {
        std::size_t subs = group_end - i - 1;
        if (value(i + 1) == 5) colour = indexed_colour(value(i + 2));
        else if (value(i + 1) == 2 && subs >= 5) colour = direct_colour(value(i + 3), value(i + 4), value(i + 5));
        else if (value(i + 1) == 2) colour = direct_colour(value(i + 2), value(i + 3), value(i + 4));
        return group_end;
    }
    if (i + 1 >= p.count) return i + 1;
    if (value(i + 1) == 5) {
        colour = indexed_colour(value(i + 2));
        return i + 3;
    }
    if (value(i + 1) == 2) {
        colour = direct_colour(value(i + 2), value(i + 3), value(i + 4));
        return i + 5;
    }
    return i + 1;
}

// SGR 30-37 and 40-47 give palette words 1-8, 90-97 and 100-107 words 9-16.
void apply_sgr_code(SpanStyle& style, std::uint32_t code) {
    if (code == 0) style = SpanStyle{};
    else if (code == 1) style.bold = true;
    else if (code == 22) style.bold = false;
    else if (code == 7) style.reverse = true;
    else if (code == 27) style.reverse = false;
    else if (code == 4 || code == 21) style.underline = true;
    else if (code == 24) style.underline = false;
    else if (code == 3) style.italic = true;
    else if (code == 23) style.italic = false;
    else if (code >= 30 && code <= 37) style.fg = code - 29;
    else if (code >= 90 && code <= 97) style.fg = code - 81;
    else if (code == 39) style.fg = 0;
    else if (code >= 40 && code <= 47) style.bg = code - 39;
    else if (code >= 100 && code <= 107) style.bg = code - 91;
    else if (code == 49) style.bg = 0;
}

} // namespace

void apply_sgr(const VtParams& p, SpanStyle& style) {
    if (p.count == 0) {
        style = SpanStyle{};
        return;
    }
    std::size_t i = 0;
    while (i < p.count) {
        const std::uint32_t code = p.values[i];
        if (code == 38 || code == 48 || code == 58) {
            std::optional<std::uint32_t> colour;
            i = extended_colour(p, i, colour);
            if (colour && code == 38) style.fg = *colour;
            if (colour && code == 48) style.bg = *colour;  // 58, the underline colour, is not kept
            continue;
        }
        // 4:0 is "no underline"; 4:1 to 4:5 are its styles.
        const bool no_underline = code == 4 && i + 1 < p.count && p.is_sub[i + 1] && p.values[i + 1] == 0;
        apply_sgr_code(style, no_underline ? 24 : code);
        ++i;
        while (i < p.count && p.is_sub[i]) ++i;  // e.g. 4:3, a curly underline
    }
}

} // namespace qov::shell

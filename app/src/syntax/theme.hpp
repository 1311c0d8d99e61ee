// app/src/syntax/theme.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::syntax {

enum FontStyle : std::uint8_t { kPlain = 0, kItalic = 1, kBold = 2, kUnderline = 4 };

// What a token's scopes give: a colour, or none for the text's default
// colour (which the view chooses for its theme), and a font style.
struct Style {
    std::optional<std::uint32_t> colour;  // 0xRRGGBB
    std::uint8_t font = kPlain;
    bool operator==(const Style&) const = default;
};

struct ThemeRule {
    std::string selector;  // a scope prefix: "keyword" matches "keyword.control.cpp"
    std::optional<std::uint32_t> colour;
    std::optional<std::uint8_t> font;
};

struct Theme {
    std::vector<ThemeRule> rules;
};

// base00…base0F of a base16 scheme module; nothing when one is missing.
std::optional<std::vector<std::uint32_t>> parse_base16_scheme(std::string_view module_text);

// The scopes coloured from a scheme the usual base16 way: comments base03,
// strings base0B, numbers and constants base09, keywords and storage
// base0E, functions base0D, types base0A, variables and tags base08,
// escapes and support functions base0C; plain text keeps the default.
Theme base16_theme(const std::vector<std::uint32_t>& base);

// The theme the review page and agent answers use ("mocha"); its colours
// are those of the dark scheme.
const Theme& code_theme();

// The theme of code blocks in printed documents ("ocean", dark).
const Theme& ocean_theme();

// Which scheme paints code: the dark one, or its light counterpart for the
// light theme, whose every colour reads on a light fill.
enum class CodeScheme : std::uint8_t { Dark, Light };

// base00…base0F of the light scheme.
const std::vector<std::uint32_t>& light_scheme();

// A colour of the dark scheme in the given scheme: the light scheme's
// colour of the same slot; any other colour as it is.
std::uint32_t scheme_colour(std::uint32_t dark_colour, CodeScheme scheme);

// The rule with the longest selector that matches a scope, or none; it sets
// what it names over the style of the scopes around.
const ThemeRule* best_theme_rule(const Theme& theme, std::string_view scope);
Style apply_theme_rule(const ThemeRule* rule, const Style& outer);

} // namespace qov::syntax

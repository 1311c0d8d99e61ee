// app/src/syntax/theme.cpp
#include "app/src/syntax/theme.hpp"

#include <re2/re2.h>

#include "app/src/syntax/embedded_data.hpp"

namespace qov::syntax {

// Slots are filled by number, so entries may come in any order, and a repeated one overwrites the
// earlier. For example, base0A: '#ffcc00' sets slot 10 to 0xffcc00.
std::optional<std::vector<std::uint32_t>> parse_base16_scheme(std::string_view module_text) {
    std::vector<std::uint32_t> base(16);
    std::vector<bool> seen(16, false);
    // Only single-quoted colours of exactly six hex digits match; an entry written otherwise is
    // passed over and its slot stays unseen.
    static const RE2 entry(R"(base0([0-9A-Fa-f])\s*:\s*'#([0-9A-Fa-f]{6})')");
    re2::StringPiece input(module_text.data(), module_text.size());
    std::string index, hex;
    // Each match moves the input past itself, which ends the loop. Both captures hold hex digits
    // only, so stoul cannot throw on them.
    while (RE2::FindAndConsume(&input, entry, &index, &hex)) {
        const auto slot = static_cast<std::size_t>(std::stoul(index, nullptr, 16));
        base[slot] = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
        seen[slot] = true;
    }
    // Black is a valid colour with the value 0, so a missing slot is told by its flag and not by
    // its value.
    for (bool s : seen)
        if (!s) return std::nullopt;
    return base;
}

// The base needs all sixteen slots: the rules index up to 0xF without a bounds check.
Theme base16_theme(const std::vector<std::uint32_t>& base) {
    auto rule = [&](std::string selector, int slot, std::optional<std::uint8_t> font = std::nullopt) {
        return ThemeRule{std::move(selector), base[static_cast<std::size_t>(slot)], font};
    };
    Theme theme;
    // The order of different selectors does not matter, as best_theme_rule takes the longest
    // match: "keyword.operator.cpp" gets slot 0x5 although "keyword" matches too.
    theme.rules = {
        rule("comment", 0x3, kItalic),
        rule("punctuation.definition.comment", 0x3),
        rule("string", 0xB),
        rule("constant.other.symbol", 0xB),
        rule("entity.other.inherited-class", 0xB),
        rule("constant", 0x9),
        rule("constant.numeric", 0x9),
        rule("constant.character.escape", 0xC),
        rule("constant.other.color", 0xC),
        rule("string.regexp", 0xC),
        rule("keyword", 0xE),
        rule("keyword.operator", 0x5),
        rule("keyword.other.unit", 0x9),
        rule("keyword.other.special-method", 0xD),
        rule("storage", 0xE),
        rule("variable", 0x8),
        rule("variable.parameter.function", 0x5),
        rule("entity.name.function", 0xD),
        rule("meta.require", 0xD),
        rule("support.function", 0xC),
        rule("support.function.any-method", 0xD),
        rule("support.class", 0xA),
        rule("support.type", 0xA),
        rule("entity.name.class", 0xA),
        rule("entity.name.type", 0xA),
        rule("entity.name.namespace", 0xA),
        rule("entity.name.tag", 0x8),
        rule("entity.other.attribute-name", 0x9),
        rule("entity.other.attribute-name.id", 0xD),
        rule("entity.name.section", 0xD),
        rule("markup.heading", 0xD, kBold),
        rule("markup.bold", 0xA, kBold),
        rule("markup.italic", 0xE, kItalic),
        rule("markup.underline", 0x9, kUnderline),
        rule("markup.raw.inline", 0xB),
        rule("string.other.link", 0x8),
        rule("meta.link", 0x9),
        rule("markup.list", 0x8),
        rule("markup.quote", 0x9),
        rule("markup.inserted", 0xB),
        rule("markup.deleted", 0x8),
        rule("markup.changed", 0xE),
        rule("meta.diff.header", 0xD),
        rule("meta.diff.range", 0xE),
        rule("punctuation.section.embedded", 0xF),
        rule("variable.interpolation", 0xF),
        rule("invalid", 0x8),
    };
    return theme;
}

namespace {

// The embedded scheme must parse completely, because the result is dereferenced at once. The
// vector is never deleted, so the reference stays valid during static destruction too.
const std::vector<std::uint32_t>& dark_scheme() {
    static const auto* scheme = new std::vector<std::uint32_t>(*parse_base16_scheme(embedded_scheme("mocha")));
    return *scheme;
}

} // namespace

// Built from the same dark_scheme that scheme_colour searches, so each colour this theme gives can
// be found there.
const Theme& code_theme() {
    static const auto* theme = new Theme(base16_theme(dark_scheme()));
    return *theme;
}

const Theme& ocean_theme() {
    static const auto* theme = new Theme(base16_theme(*parse_base16_scheme(embedded_scheme("ocean"))));
    return *theme;
}

// The position in the list is the slot number, so the order must stay that of base00 to base0F.
const std::vector<std::uint32_t>& light_scheme() {
    // Atelier Lakeside Light, made for white paper, with the comments one
    // step of its ramp darker so that they read on a diff's tinted rows too.
    static const std::vector<std::uint32_t> scheme = {
        0xebf8ff, 0xc1e4f6, 0x7ea2b4, 0x5a7b8c, 0x5a7b8c, 0x516d7b, 0x1f292e, 0x161b1d,
        0xd22d72, 0x935c25, 0x8a8a0f, 0x568c3b, 0x2d8f6f, 0x257fad, 0x6b6bb8, 0xb72dd2,
    };
    return scheme;
}

// A reverse lookup by value: the colour in dark slot 0xD, for instance, becomes 0x257fad. If two
// dark slots held the same colour, the lower slot would decide.
std::uint32_t scheme_colour(std::uint32_t dark_colour, CodeScheme scheme) {
    if (scheme == CodeScheme::Dark) return dark_colour;
    const std::vector<std::uint32_t>& dark = dark_scheme();
    for (std::size_t slot = 0; slot < dark.size(); ++slot)
        if (dark[slot] == dark_colour) return light_scheme()[slot];
    return dark_colour;
}

const ThemeRule* best_theme_rule(const Theme& theme, std::string_view scope) {
    const ThemeRule* best = nullptr;
    for (const ThemeRule& r : theme.rules) {
        const std::string_view s = r.selector;
        // A prefix counts only at a dot or at the end: "string" matches "string.quoted" but not
        // "strings". The size test comes first so that the index stays in range.
        const bool matches = scope.size() >= s.size() && scope.compare(0, s.size(), s) == 0 &&
                             (scope.size() == s.size() || scope[s.size()] == '.');
        if (matches && (best == nullptr || s.size() > best->selector.size())) best = &r;
    }
    return best;
}

Style apply_theme_rule(const ThemeRule* rule, const Style& outer) {
    Style style = outer;
    if (rule != nullptr) {
        // What the rule leaves unset is inherited from the outer style. A font replaces the outer
        // one and is not combined with it: italic inside bold gives italic alone.
        if (rule->colour) style.colour = rule->colour;
        if (rule->font) style.font = *rule->font;
    }
    return style;
}

} // namespace qov::syntax

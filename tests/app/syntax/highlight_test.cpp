// tests/app/syntax/highlight_test.cpp
#include "app/src/syntax/highlight.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace qov::syntax {
namespace {

TEST(Highlight, LanguageNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"src/main.rs", "rs"}, {"main.RS", "RS"}, {"Makefile", "txt"}, {".env", "txt"},
        {"dir.d/file", "txt"}, {"a.tar.gz", "gz"}, {"C:\\w\\x.py", "py"}, {"trailing.", "txt"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(language_name_for_ext(path), name) << path;
    EXPECT_EQ(scope_for_language("rs"), "source.rust");
    EXPECT_EQ(scope_for_language("c++"), "source.cpp");
    EXPECT_EQ(scope_for_language("RS"), "");
    EXPECT_EQ(scope_for_language("txt"), "");
}

std::optional<std::uint32_t> colour_at(const LineRuns& runs, std::uint32_t byte) {
    for (const StyledRun& r : runs)
        if (r.begin <= byte && byte < r.end) return r.style.colour;
    return std::nullopt;
}

// Mocha's colours, the usual base16 way; plain text keeps the default.
TEST(Highlight, ColoursComeFromTheMochaScheme) {
    const std::vector<LineRuns> runs = highlight_code("int main() { return 0; } // done\n", "cpp");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(colour_at(runs[0], 0), 0xa89bb9u);   // int: storage, base0E
    EXPECT_EQ(colour_at(runs[0], 4), 0x8ab3b5u);   // main: a function, base0D
    EXPECT_EQ(colour_at(runs[0], 13), 0xa89bb9u);  // return: a keyword, base0E
    EXPECT_EQ(colour_at(runs[0], 20), 0xd28b71u);  // 0: a number, base09
    EXPECT_EQ(colour_at(runs[0], 28), 0x7e705au);  // the comment, base03
    EXPECT_EQ(colour_at(runs[0], 3), std::nullopt);
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0].back().style.font, kItalic);
    EXPECT_TRUE(runs[1].empty());

    const std::vector<LineRuns> plain = highlight_code("fn main() {}\n", "txt");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_TRUE(plain[0].empty());
}

double relative_luminance(std::uint32_t rgb) {
    auto channel = [](std::uint32_t c) {
        const double v = static_cast<double>(c) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) + 0.0722 * channel(rgb & 0xff);
}

double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// In the light theme every colour a token can take reads at 3:1 or better
// on the fills code is drawn over: the review card, the editor, and the
// added and removed rows of a diff.
TEST(Highlight, TheLightSchemeReadsOnLightFills) {
    struct Fill {
        const char* name;
        std::uint32_t rgb;
    };
    const Fill fills[] = {{"card", 0xffffff}, {"editor", 0xfafafb}, {"added row", 0xdff5e6}, {"removed row", 0xfbe3e5}};
    for (const ThemeRule& rule : code_theme().rules) {
        if (!rule.colour) continue;
        const std::uint32_t light = scheme_colour(*rule.colour, CodeScheme::Light);
        EXPECT_NE(light, *rule.colour) << rule.selector << ": every dark colour has a light one";
        for (const Fill& fill : fills)
            EXPECT_GE(contrast(light, fill.rgb), 3.0) << rule.selector << " on the " << fill.name;
    }
    EXPECT_EQ(scheme_colour(0xa89bb9, CodeScheme::Dark), 0xa89bb9u) << "the dark theme keeps mocha";
    EXPECT_EQ(scheme_colour(0x123456, CodeScheme::Light), 0x123456u) << "no slot of the scheme: as it is";
}

// An edit re-tokenizes from its line until the states meet again.
TEST(Highlight, EditsRetokenizeFromTheChangedLine) {
    std::string code;
    for (int i = 0; i < 200; ++i) code += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    HighlightedText text = new_highlighted_text("cpp");
    update_highlighted_text(text, code);
    EXPECT_EQ(text.retokenized, 201u);
    const std::vector<LineRuns> before = text.runs;

    update_highlighted_text(text, code);
    EXPECT_EQ(text.retokenized, 0u);

    std::string edited = code;
    edited.replace(edited.find("v100"), 4, "w100");
    update_highlighted_text(text, edited);
    EXPECT_EQ(text.retokenized, 1u);
    EXPECT_EQ(text.runs, before);  // same shapes of runs

    std::string opened = code;
    opened.insert(opened.find("int v50"), "/* ");
    update_highlighted_text(text, opened);
    EXPECT_EQ(text.retokenized, 151u);  // the comment runs to the end
    EXPECT_EQ(colour_at(text.runs[150], 0), 0x7e705au);

    update_highlighted_text(text, code);  // closed again: back to the old runs
    EXPECT_EQ(text.runs, before);

    std::string inserted = code;
    inserted.insert(inserted.find("int v120"), "int extra = 1;\n");
    update_highlighted_text(text, inserted);
    EXPECT_EQ(text.retokenized, 1u);
    EXPECT_EQ(text.lines.size(), 202u);
    EXPECT_EQ(text.runs[121], before[120]);
}

std::vector<HighlightBatch> batches_of(std::string_view code, const HighlightedText& text, std::optional<std::size_t> look) {
    std::vector<HighlightBatch> out;
    const std::size_t first = text.stale_from;
    highlight_in_batches(text.language, code, first, first > 0 ? text.states[first - 1] : nullptr, look, 64,
                         [&](HighlightBatch b) { return out.push_back(std::move(b)), true; }, [] { return true; });
    return out;
}

// Past a deadline the lines are only split and left stale; batches made on
// the side, from the first stale line on, bring them to what a whole pass
// gives. A batch for rows far ahead comes first, as a guess that leaves the
// lines stale.
TEST(Highlight, ADeadlineLeavesStaleLinesThatBatchesFinish) {
    std::string code;
    for (int i = 0; i < 400; ++i) code += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    HighlightedText text = new_highlighted_text("cpp");
    update_highlighted_text(text, code, std::chrono::steady_clock::now());
    EXPECT_EQ(text.lines.size(), 401u);
    EXPECT_EQ(text.retokenized, 0u);
    EXPECT_EQ(text.stale_from, 0u);

    std::vector<HighlightBatch> batches = batches_of(code, text, 300);
    ASSERT_TRUE(batches.front().provisional);
    EXPECT_EQ(batches.front().first, 300u);
    EXPECT_FALSE(apply_highlight_batch(text, batches[2])) << "not from the first stale line";
    for (HighlightBatch& b : batches) apply_highlight_batch(text, std::move(b));
    EXPECT_FALSE(has_stale_lines(text));
    EXPECT_EQ(text.runs, highlight_code(code, "cpp"));

    // An edit opening a comment: what the deadline left goes to batches again.
    std::string opened = code;
    opened.insert(opened.find("int v50"), "/* ");
    update_highlighted_text(text, opened, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_FALSE(has_stale_lines(text)) << "enough time: done on the spot";
    EXPECT_EQ(colour_at(text.runs[350], 0), 0x7e705au);
    update_highlighted_text(text, code, std::chrono::steady_clock::now());
    EXPECT_EQ(text.stale_from, 50u);
    for (HighlightBatch& b : batches_of(code, text, std::nullopt)) apply_highlight_batch(text, std::move(b));
    EXPECT_EQ(text.runs, highlight_code(code, "cpp"));
}

} // namespace
} // namespace qov::syntax

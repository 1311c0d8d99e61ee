// tests/ui/text_test.cpp
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/src/fonts.hpp"
#include "ui/src/headless.hpp"
#include "ui/src/text_layout.hpp"
#include "imgui_internal.h"

namespace qov::ui {
namespace {

// Every character is one point wide, so expected lines read as text.
float one_per_char(std::string_view text) {
    float n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> lines_of(const std::vector<TextRun>& runs, const RunLayout& layout) {
    std::vector<std::string> lines;
    float y = -1;
    for (const RunPiece& piece : layout.pieces) {
        if (piece.pos.y != y) lines.emplace_back(), y = piece.pos.y;
        lines.back() += runs[piece.run].text.substr(piece.begin, piece.end - piece.begin);
    }
    return lines;
}

TEST(TextRuns, WrapsAtBlanksAndCutsOnlyOverlongWords) {
    struct Case { const char* name; std::vector<std::string> runs; float wrap; std::vector<std::string> lines; float width; };
    const Case kCases[] = {
        {"wraps at the blank, which vanishes", {"hello world"}, 7, {"hello", "world"}, 5},
        {"fits on one line", {"hello world"}, 11, {"hello world"}, 11},
        {"no wrapping without a width", {"hello world"}, 0, {"hello world"}, 11},
        {"overlong word cut between characters", {"abcdefghij"}, 4, {"abcd", "efgh", "ij"}, 4},
        {"multi-byte characters are never split", {"ééééé"}, 2, {"éé", "éé", "é"}, 2},
        {"line feed breaks and keeps the indent", {"ab\n  cd"}, 0, {"ab", "  cd"}, 4},
        {"runs continue one line", {"⚠ ", "failed"}, 20, {"⚠ failed"}, 8},
        {"a break between runs", {"one ", "two"}, 5, {"one", "two"}, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TextRun> runs;
        for (const std::string& text : c.runs) runs.emplace_back(text, IM_COL32_WHITE);
        std::vector<float> heights(runs.size(), 1.0f);
        RunLayout layout = layout_text_runs(runs, heights, c.wrap,
                                            [](std::size_t, std::string_view t) { return one_per_char(t); });
        EXPECT_EQ(lines_of(runs, layout), c.lines);
        EXPECT_FLOAT_EQ(layout.size.x, c.width);
        EXPECT_FLOAT_EQ(layout.size.y, static_cast<float>(c.lines.size()));
    }
}

TEST(TextRuns, SmallerRunsSitOnTheLineBottom) {
    std::vector<TextRun> runs{{"big", IM_COL32_WHITE}, {"small", IM_COL32_WHITE}};
    std::vector<float> heights{20, 10};
    RunLayout layout = layout_text_runs(runs, heights, 0, [](std::size_t, std::string_view t) { return one_per_char(t); });
    ASSERT_EQ(layout.pieces.size(), 2u);
    EXPECT_FLOAT_EQ(layout.pieces[0].pos.y, 0);
    EXPECT_FLOAT_EQ(layout.pieces[1].pos.y, 10);
    EXPECT_FLOAT_EQ(layout.pieces[1].pos.x, 3);
    EXPECT_FLOAT_EQ(layout.size.y, 20);
}

// The symbols the interface's own texts use, from titles, notices, key names
// and transcript marks.
constexpr const char* kInterfaceSymbols =
    "§±·×éïü –—“”•…›⁺⁹←↑→↓↔↩↵↻⇄⇥⇧−√∞≈≠≤≥⊛⋮⋯⌂⌃⌄⌊⌋⌕⌘⌥⏎⏩⏱⏹⑂ⓘ─│┌┐▁▌■▣▦▶▷▸◈●★☐☑⚙⚠⚡⚿✎✓✕✗✦✱✻❯⟳⤴⧉π"
    "🌐🎁🐞👁👍👎👤💬💾📄📌📍📎🔍🔑🔒🔓🔧🔽🗀🗄🗈🗎🗐🗑🗨🤖";

TEST(Fonts, EveryInterfaceSymbolHasAGlyphInEveryFamily) {
    FontSources sources = discover_font_sources();
    if (sources.proportional.empty()) GTEST_SKIP() << "no system fonts installed";
    HeadlessContext ui;
    ui.frame([](Frame& f) {
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)}) {
            const char* p = kInterfaceSymbols;
            while (*p) {
                unsigned int c = 0;
                p += ImTextCharFromUtf8(&c, p, nullptr);
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << "U+" << std::hex << c << " in " << font->GetDebugName();
            }
            EXPECT_NE(font->FindGlyphNoFallback(0xFE0F), nullptr) << "variation selector draws nothing, not ?";
            EXPECT_EQ(font->FindGlyphNoFallback(0xFE0F)->AdvanceX, 0.0f);
        }
    });
    ImVec2 atlas = ui.atlas_size();
    std::printf("font atlas at zoom 1: %.0f x %.0f\n", atlas.x, atlas.y);
}

TEST(Fonts, WithoutFontFilesTheBuiltInFontStillServes) {
    ImFontAtlas atlas;
    std::vector<ImFont*> fonts = build_font_atlas(atlas, FontSources{}, {font_key(FontFamily::Proportional, 15)}, 1.0f);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_NE(fonts[0]->FindGlyphNoFallback('Q'), nullptr);
    EXPECT_FLOAT_EQ(fonts[0]->FontSize, 15.0f);
}

} // namespace
} // namespace qov::ui

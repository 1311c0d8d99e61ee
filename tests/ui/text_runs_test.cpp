// tests/ui/text_runs_test.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/src/headless.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui {
namespace {

// Draws paragraphs of styled runs in headless frames and checks where the text lands, which bytes
// its pieces cover and what is painted. A test draws inside the callback given to ui.frame, copies
// the returned pieces or sizes to outer variables, and compares them once the frame has ended.
// Checks on paint read the vertices in ImGui's draw data after the last frame and tell ink,
// highlight and background apart by colour alone, so those colours must differ within a test.
// Where columns matter, positions are counted in widths of a monospace "M".
constexpr float kMono = 14;
constexpr ImU32 kMatch = IM_COL32(107, 77, 18, 255);
const ImVec2 kOrigin(20, 20);

// The horizontal extent of the vertices painted in `colour`.
std::pair<float, float> painted_span(ImU32 colour) {
    // The extent starts inside out, so a colour no vertex carries returns 1e9 and -1e9 and fails a
    // comparison with real positions.
    float left = 1e9f, right = -1e9f;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == colour) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
    return {left, right};
}

TEST(TextRuns, HighlightsAndPiecesSitOverTheirBytes) {
    HeadlessContext ui;
    float advance = 0;
    DrawnText drawn;
    // "see src/main.rs." with the path as its own run; a match over "main".
    const std::vector<TextRun> runs{{"see ", IM_COL32_WHITE, FontFamily::Monospace, kMono},
                                    {"src/main.rs", IM_COL32_WHITE, FontFamily::Monospace, kMono},
                                    {".", IM_COL32_WHITE, FontFamily::Monospace, kMono}};
    // Offsets count bytes through all runs together: "see " takes 0 to 4 and "src/" 4 to 8, so
    // "main" is 8 up to but not including 12.
    const TextHighlight match{8, 12, kMatch};
    for (int i = 0; i < 2; ++i)
        ui.frame([&](Frame& f) {
            f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
            advance = f.text_extent(FontFamily::Monospace, kMono, "M").x;
            ImGui::SetCursorScreenPos(kOrigin);
            drawn = f.draw_text_runs(runs, 0, std::span(&match, 1));
            f.end_area();
        });
    auto link = std::find_if(drawn.pieces.begin(), drawn.pieces.end(), [](const auto& p) { return p.run == 1; });
    ASSERT_NE(link, drawn.pieces.end());
    // Four characters stand before the path and it has eleven, so its box runs from column 4 to
    // column 15.
    EXPECT_NEAR(link->rect.min.x, kOrigin.x + 4 * advance, 0.01f);
    EXPECT_NEAR(link->rect.max.x, kOrigin.x + 15 * advance, 0.01f);
    EXPECT_TRUE(link->rect.contains(ImVec2(kOrigin.x + 6 * advance, kOrigin.y + 5)));
    const auto [left, right] = painted_span(kMatch);
    EXPECT_NEAR(left, kOrigin.x + 8 * advance, 0.01f);
    EXPECT_NEAR(right, kOrigin.x + 12 * advance, 0.01f);
}

// Runs on a cell grid: a wide character takes two cells whatever its
// glyph's width, so the text after it stays in its column.
TEST(TextRuns, CellRunsKeepTheirColumns) {
    HeadlessContext ui;
    float advance = 0;
    DrawnText drawn;
    TextSelection selection;
    // Reads advance by reference when called, so it must run after the frame has measured "M";
    // before that the cell width would be 0.
    auto cell_run = [&](std::string text, std::uint16_t cells) {
        TextRun run(std::move(text), IM_COL32_WHITE, FontFamily::Monospace, kMono);
        run.cell_width = advance;
        run.cells = cells;
        return run;
    };
    for (int i = 0; i < 2; ++i)
        ui.frame([&](Frame& f) {
            f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
            advance = f.text_extent(FontFamily::Monospace, kMono, "M").x;
            const std::vector<TextRun> runs{cell_run("ab", 2), cell_run("日", 2), cell_run("本", 2), cell_run("cd", 2)};
            ImGui::SetCursorScreenPos(kOrigin);
            drawn = f.selectable_text_runs(selection, 1, runs, 0, {}, kMatch);
            f.end_area();
        });
    ASSERT_EQ(drawn.pieces.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        // Two cells per run: for k = 2, "本" must span columns 4 to 6, even if the glyph itself is
        // narrower or wider.
        EXPECT_NEAR(drawn.pieces[k].rect.min.x, kOrigin.x + 2 * k * advance, 0.01f) << k;
        EXPECT_NEAR(drawn.pieces[k].rect.max.x, kOrigin.x + 2 * (k + 1) * advance, 0.01f) << k;
    }
}

TEST(TextRuns, ARunCutByAWrapHasAPieceOnEachLine) {
    HeadlessContext ui;
    DrawnText drawn;
    const std::vector<TextRun> runs{{"one two three four", IM_COL32_WHITE, FontFamily::Monospace, kMono}};
    ui.frame([&](Frame& f) {
        f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
        const float advance = f.text_extent(FontFamily::Monospace, kMono, "M").x;
        // At 10.5 cells "one two three" needs 13 and breaks before "three", while "three four"
        // needs 10 and fits; the spare half cell keeps rounding from deciding it.
        drawn = f.draw_text_runs(runs, advance * 10.5f);
        f.end_area();
    });
    ASSERT_EQ(drawn.pieces.size(), 2u);
    EXPECT_EQ(std::string(runs[0].text.substr(drawn.pieces[1].begin, drawn.pieces[1].end - drawn.pieces[1].begin)),
              "three four");
    EXPECT_GT(drawn.pieces[1].rect.min.y, drawn.pieces[0].rect.min.y);
}

// A wrapped code run paints its background on every line before any text,
// so a later line's background never covers the underscores above it.
TEST(TextRuns, EveryBackgroundIsPaintedBeforeAnyText) {
    HeadlessContext ui;
    constexpr ImU32 kInk = IM_COL32(250, 250, 250, 255), kBack = IM_COL32(36, 36, 36, 255);
    TextRun code("read_file, find_files, list_dir", kInk, FontFamily::Monospace, kMono);
    code.background = kBack;
    const std::vector<TextRun> runs{code};
    DrawnText drawn;
    ui.frame([&](Frame& f) {
        f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
        // Twelve cells hold "read_file," (10) or "find_files," (11) but not two names, so the run
        // breaks at its blanks.
        drawn = f.draw_text_runs(runs, f.text_extent(FontFamily::Monospace, kMono, "M").x * 12);
        f.end_area();
    });
    ASSERT_GE(drawn.pieces.size(), 2u) << "the run wraps";
    // The last background vertex and the first ink vertex, by index; -1 means none seen. ImGui
    // appends vertices in paint order, so within one draw list a lower index is painted first.
    int last_back = -1, first_ink = -1;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (int i = 0; i < list->VtxBuffer.Size; ++i) {
            if (list->VtxBuffer[i].col == kBack) last_back = i;
            if (list->VtxBuffer[i].col == kInk && first_ink < 0) first_ink = i;
        }
    // Without this check a missing background would leave -1, which is below any ink index and
    // would pass the comparison.
    ASSERT_GE(last_back, 0);
    ASSERT_GE(first_ink, 0);
    EXPECT_LT(last_back, first_ink);
}

// Runs are measured from the font's advance table, not by the toolkit's own
// measure: a word is as wide either way, to the bit, in every face and size,
// for characters past the table, without a glyph, or not drawn.
TEST(TextRuns, AWordIsAsWideAsTheToolkitMeasuresIt) {
    HeadlessContext ui;
    const std::pair<FontFamily, float> faces[] = {
        {FontFamily::Proportional, 13.5f}, {FontFamily::Monospace, kMono}, {FontFamily::Bold, 11}};
    const std::string words[] = {"Wrapping", "naïve,", "日本語", "🗐✓", "a\rb", "tab\there", "\x01\x7f", "\uE0FF"};
    for (const auto& [family, size] : faces)
        for (const std::string& word : words) {
            const std::vector<TextRun> runs{{word, IM_COL32_WHITE, family, size}};
            float measured = 0, drawn = 0;
            for (int frame = 0; frame < 2; ++frame)  // the second with every glyph baked
                ui.frame([&](Frame& f) {
                    f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
                    measured = f.text_extent(family, size, word).x;
                    drawn = f.draw_text_runs(runs, 0).size.x;
                    f.end_area();
                });
            EXPECT_EQ(drawn, measured) << word << " at " << size;
        }
}

// A paragraph of one 4 MB word is painted and reported only where it shows:
// its size is the whole word's, its pieces and glyphs the visible ones.
TEST(TextRuns, AHugeWordIsDrawnOnlyWhereItShows) {
    HeadlessContext ui;
    const std::vector<TextRun> runs{{std::string(4u << 20, 'Q'), IM_COL32_WHITE, FontFamily::Monospace, kMono}};
    for (const float wrap : {500.0f, 0.0f}) {
        SCOPED_TRACE(wrap);
        DrawnText drawn;
        for (int i = 0; i < 2; ++i)
            ui.frame([&](Frame& f) {
                f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
                ImGui::SetCursorScreenPos(kOrigin);
                drawn = f.draw_text_runs(runs, wrap);
                f.end_area();
            });
        std::size_t vertices = 0;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) vertices += list->VtxBuffer.size();
        ASSERT_FALSE(drawn.pieces.empty());
        EXPECT_LE(drawn.pieces.size(), 300u);
        // Four vertices a glyph: the limit allows 60,000 glyphs, where painting all 4,194,304
        // would take over 16 million vertices.
        EXPECT_LE(vertices, 4u * 60'000);
        // The size still counts what is hidden: the wrapped height goes far past the 300 of the
        // area, and the unwrapped width passes a million once a character is wider than about
        // 0.24.
        if (wrap > 0) EXPECT_GT(drawn.size.y, 10'000.0f);
        else EXPECT_GT(drawn.size.x, 1'000'000.0f);
    }
}

// What one run painted: left, right and vertices come from the draw data, width from the size the
// draw call returned, so ink may reach past the width.
struct Painted {
    float left = 1e9f, right = -1e9f, width = 0;
    int vertices = 0;
};

// Draws the run alone in a fresh context, so that two results differ only by the run's style. The
// width is overwritten by each frame and the vertices are counted after the loop, so both describe
// the second frame. The run's colour must be used by nothing else drawn there.
Painted paint_one(const TextRun& run) {
    HeadlessContext ui;
    Painted out;
    const ImU32 colour = run.colour;
    for (int i = 0; i < 2; ++i)
        ui.frame([&](Frame& f) {
            f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
            ImGui::SetCursorScreenPos(kOrigin);
            out.width = f.draw_text_runs(std::span(&run, 1), 0).size.x;
            f.end_area();
        });
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == colour) ++out.vertices, out.left = std::min(out.left, v.pos.x), out.right = std::max(out.right, v.pos.x);
    return out;
}

TEST(TextRuns, BoldMonospaceKeepsItsCellsAndItalicLeans) {
    const ImU32 ink = IM_COL32(10, 200, 30, 255);
    TextRun plain("build ok", ink, FontFamily::Monospace, kMono);
    TextRun bold = plain, italic = plain;
    bold.bold = true;
    italic.italic = true;
    const Painted p = paint_one(plain), b = paint_one(bold), i = paint_one(italic);
    EXPECT_EQ(b.width, p.width) << "the grid of columns stays";
    // Bold is expected as a second copy of each glyph: twice the vertices, with the right edge
    // further out but the advance unchanged.
    EXPECT_EQ(b.vertices, 2 * p.vertices);
    EXPECT_GT(b.right, p.right);
    EXPECT_EQ(i.width, p.width);
    EXPECT_GT(i.right, p.right + 1) << "glyph tops lean right";
    EXPECT_GE(i.left, p.left);
    EXPECT_LT(i.left, p.left + kMono * 0.2f) << "the first glyph's foot stays near its cell";
}

} // namespace
} // namespace qov::ui

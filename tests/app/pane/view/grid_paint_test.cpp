// tests/app/pane/view/grid_paint_test.cpp
#include "app/src/pane/view/grid_paint.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/src/widgets/theme.hpp"
#include "tests/support/raster.hpp"
#include "ui/src/headless.hpp"

namespace qov::pane::view {
namespace {

// Follows terminal output from bytes to pixels: colour words become colours, cells become
// foreground and background pairs, and rows become runs of text to paint. Tests of single cells
// use tables of cases, while those of runs, selections and content feed escape sequences to a
// small terminal and inspect its grid. One test goes all the way, painting two terminals and
// counting lit pixels in the rasterized frame. The terminals keep their state between feeds, so
// later input in a test builds on what is already on the screen.
struct ColourCase {
    const char* name;
    std::uint32_t word;
    bool light;
    ImU32 colour;
};

TEST(GridPaint, ColourWords) {
    // A colour that no other case expects, so getting it back shows that word 0 passes the
    // caller's default through.
    const ImU32 fallback = widgets::rgb(1, 2, 3);
    // Word 0 is the default, 1 to 256 are a palette index plus one, and a set top bit marks direct
    // RGB. Word 111 is index 110: 110 - 16 = 94 = 2*36 + 3*6 + 4, and cube steps 2, 3, 4 are 135,
    // 175, 215. The grey ramp runs the other way in the light theme, so its first grey there
    // equals the last one in the dark theme.
    const ColourCase kCases[] = {
        {"default", 0, false, fallback},
        {"palette red dark", 2, false, widgets::rgb(0xE0, 0x5A, 0x5A)},
        {"palette red light", 2, true, widgets::rgb(0xB3, 0x24, 0x2F)},
        {"bright black dark", 9, false, widgets::rgb(0x55, 0x60, 0x74)},
        {"bright white light", 16, true, widgets::rgb(0x17, 0x18, 0x1B)},
        {"cube index 16 is black", 17, false, widgets::rgb(0, 0, 0)},
        {"cube index 196 is red in both themes", 197, true, widgets::rgb(255, 0, 0)},
        {"cube index 110", 111, false, widgets::rgb(135, 175, 215)},
        {"first grey dark", 233, false, widgets::rgb(8, 8, 8)},
        {"first grey light", 233, true, widgets::rgb(238, 238, 238)},
        {"last grey dark", 256, false, widgets::rgb(238, 238, 238)},
        {"direct colour", 0x80FF8000u, false, widgets::rgb(255, 128, 0)},
    };
    for (const ColourCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid_color(c.word, fallback, c.light), c.colour);
    }
}

TEST(GridPaint, BoldAndInverse) {
    struct Case {
        const char* name;
        shell::Cell cell;
        bool light;
        ImU32 fg;
        std::optional<ImU32> bg;
        bool reverse_screen = false;
    };
    // A cell lists its character, foreground word, background word, bold and inverse. Bold adds 30
    // to each channel of the dark red: 224, 90, 90 becomes 254, 120, 120. No background means
    // nothing is filled behind the text. Inverse and a reversed screen each swap the pair, so
    // together they cancel out, but the default ground then comes back as an explicit fill.
    const Case kCases[] = {
        {"bold brightens in the dark theme", {'x', 2, 0, true, false}, false, widgets::rgb(254, 120, 120), std::nullopt},
        {"bold darkens in the light theme", {'x', 3, 0, true, false}, true, widgets::rgb(0, 80, 12), std::nullopt},
        {"plain default", {'x', 0, 0, false, false}, false, widgets::rgb(0xE1, 0xE1, 0xE1), std::nullopt},
        {"inverse of the defaults", {'x', 0, 0, false, true}, false, widgets::rgb(0x0C, 0x0C, 0x0C), widgets::rgb(0xE1, 0xE1, 0xE1)},
        {"inverse swaps words", {'x', 2, 5, false, true}, false, widgets::rgb(0x55, 0x8D, 0xE8), widgets::rgb(0xE0, 0x5A, 0x5A)},
        {"inverse light defaults", {' ', 0, 0, false, true}, true, widgets::rgb(0xF5, 0xF5, 0xF6), widgets::rgb(0x17, 0x18, 0x1B)},
        {"a reversed screen swaps the defaults", {'x', 0, 0, false, false}, false, widgets::rgb(0x0C, 0x0C, 0x0C),
         widgets::rgb(0xE1, 0xE1, 0xE1), true},
        {"a reversed screen swaps words", {'x', 2, 5, false, false}, false, widgets::rgb(0x55, 0x8D, 0xE8),
         widgets::rgb(0xE0, 0x5A, 0x5A), true},
        {"inverse on a reversed screen paints the default ground", {'x', 0, 0, false, true}, false,
         widgets::rgb(0xE1, 0xE1, 0xE1), widgets::rgb(0x0C, 0x0C, 0x0C), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CellColours colours = cell_colours(c.cell, c.light, c.reverse_screen);
        EXPECT_EQ(colours.fg, c.fg);
        EXPECT_EQ(colours.bg, c.bg);
    }
}

// Feeds the bytes to a fresh three-row terminal and collects its paint runs in the order they are
// reported.
std::vector<PaintRun> runs_of(std::string_view bytes, std::uint16_t cols = 10) {
    auto term = shell::new_terminal(cols, 3);
    shell::feed_terminal(*term, bytes);
    std::vector<PaintRun> runs;
    for_each_paint_run(term->terminal.grid, 3, false, [&](const PaintRun& r) { runs.push_back(r); });
    return runs;
}

TEST(GridPaint, RunsOfCells) {
    EXPECT_TRUE(runs_of("").empty()) << "blank cells cost nothing";

    // A character outside ASCII gets a run of its own even when its colours match its neighbours,
    // which splits this text at column 2.
    std::vector<PaintRun> runs = runs_of("abéc");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[1].text, "é");
    EXPECT_EQ(runs[1].col, 2);
    EXPECT_EQ(runs[2].text, "c");

    // The wide character takes columns 1 and 2, so "b" starts at 3. The cursor then moves to the
    // second row, where the blue space and the inverse "z" differ in colours and so cannot share a
    // run.
    runs = runs_of("a中b\x1b[2;3H\x1b[44m \x1b[7mz");
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].text, "中");
    EXPECT_EQ(runs[1].cells, 2) << "a wide character covers both its columns";
    EXPECT_EQ(runs[2].col, 3) << "the text after it starts where the program put it";
    EXPECT_EQ(runs[3].text, " ") << "a coloured space is painted for its background";
    EXPECT_TRUE(runs[3].colours.bg.has_value());
    EXPECT_EQ(runs[4].text, "z");
}

// What a selection copies: rows cut at its ends, trailing blanks dropped,
// and a row that runs on into the next joined to it.
TEST(GridPaint, TextOfASelection) {
    auto term = shell::new_terminal(10, 3);
    // With ten columns the digits fill the second row and "wrapped" runs on into the third, in
    // columns 0 to 6. The cursor move then puts the wide character in columns 8 and 9, leaving
    // column 7 blank.
    shell::feed_terminal(*term, "ab cd\r\n0123456789wrapped\x1b[3;9H中");
    const shell::Grid& g = term->terminal.grid;
    // Spots are row then column, counted from zero, and both ends belong to the selection: columns
    // 1 to 3 give "b c".
    EXPECT_EQ(grid_range_text(g, {{0, 1}, {0, 3}}), "b c");
    EXPECT_EQ(grid_range_text(g, {{0, 3}, {1, 2}}), "cd\n012");
    EXPECT_EQ(grid_range_text(g, {{1, 8}, {2, 2}}), "89wra") << "the wrapped row goes on without a break";
    EXPECT_EQ(grid_range_text(g, {{2, 6}, {2, 9}}), "d 中");

    const GridPlace place{ui::Rect{ImVec2(100, 50), ImVec2(200, 100)}, 8, 16};
    // The text starts 6 points right of and 4 below the corner of the rectangle. Here x is 17
    // points past that start, 17 / 8 giving column 2, and y is 17 points past it, 17 / 16 giving
    // row 1.
    EXPECT_EQ(grid_spot_at(place, ImVec2(106 + 8 * 2 + 1, 54 + 16 + 1), 10, 3), (GridSpot{1, 2}));
    EXPECT_EQ(grid_spot_at(place, ImVec2(0, 0), 10, 3), (GridSpot{0, 0})) << "clamped into the screen";
    EXPECT_EQ(grid_spot_at(place, ImVec2(900, 900), 10, 3), (GridSpot{2, 9}));
}

TEST(GridPaint, GlyphsOfACell) {
    struct Case { const char* name; std::string_view text; std::string base; std::vector<std::string> marks; bool is_flag; };
    // Two regional indicators become plain letters with the flag bit set, while one alone is left
    // as it is. Whatever follows the base goes into the marks in order, a variation selector
    // included.
    const Case kCases[] = {
        {"a plain character", "é", "é", {}, false},
        {"a letter and its marks", "a\u030a\u0301", "a", {"\u030a", "\u0301"}, false},
        {"a flag as its letters", "🇩🇪", "DE", {}, true},
        {"a mark on a flag", "🇩🇪\u0301", "DE", {"\u0301"}, true},
        {"a lone regional indicator draws itself", "🇩", "🇩", {}, false},
        {"a joiner stays with its character", "\u2764\uFE0F", "\u2764", {"\uFE0F"}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CellGlyphs glyphs = cell_glyphs(c.text);
        EXPECT_EQ(glyphs.base, c.base);
        EXPECT_EQ(glyphs.marks, c.marks);
        EXPECT_EQ(glyphs.is_flag, c.is_flag);
    }
}

// Lit pixels in the box of cell (0, col) of a grid painted at the origin.
int lit_in_cell(const qov::test::Picture& picture, float left, const ui::CellMetrics& cell, int col) {
    int lit = 0;
    // Both edges use the same formula and rounding, so the boxes of neighbouring cells meet
    // without a gap or an overlap.
    const int x0 = static_cast<int>(left + 6 + col * cell.width), x1 = static_cast<int>(left + 6 + (col + 1) * cell.width);
    // Starts at the very top rather than at the 4 point inset, so an accent reaching above the row
    // is counted. The 1.1 has to match the row height given to the painter.
    for (int y = 0; y < static_cast<int>(4 + cell.height * 1.1f); ++y)
        for (int x = x0; x < x1; ++x) lit += picture.at(x, y) != IM_COL32_BLACK;
    return lit;
}

// A combining mark is painted on its letter's cell, not on the next one.
TEST(GridPaint, AMarkIsPaintedOnItsLetter) {
    ui::HeadlessContext ui;
    // The plain "e" is the baseline: both are painted in the same frame, 300 points apart, so any
    // extra lit pixels come from the accent.
    auto accented = shell::new_terminal(10, 3), plain = shell::new_terminal(10, 3);
    shell::feed_terminal(*accented, "e\u0301");
    shell::feed_terminal(*plain, "e");
    ui::CellMetrics cell;
    for (int i = 0; i < 3; ++i)  // the mark's glyph is baked once met
        ui.frame([&](ui::Frame& f) {
            cell = ui::cell_metrics(f);
            ImDrawList& d = *ImGui::GetForegroundDrawList();
            paint_terminal_grid(f, d, *accented, ui::Rect{ImVec2(0, 0), ImVec2(200, 100)}, cell, cell.height * 1.1f, false);
            paint_terminal_grid(f, d, *plain, ui::Rect{ImVec2(300, 0), ImVec2(500, 100)}, cell, cell.height * 1.1f, false);
        });
    // The draw data is that of the last frame. The background must be the black that lit_in_cell
    // compares against, or empty pixels would count as lit.
    const qov::test::Picture picture = qov::test::rasterize(*ImGui::GetDrawData(), IM_COL32_BLACK);
    EXPECT_GT(lit_in_cell(picture, 0, cell, 0), lit_in_cell(picture, 300, cell, 0)) << "the accent is over the e";
    EXPECT_EQ(lit_in_cell(picture, 0, cell, 1), 0) << "and nothing spills into the next cell";
}

TEST(GridPaint, ContentAndBanner) {
    auto term = shell::new_terminal(10, 3);
    // Spaces written in the default colours count as blank, the same as cells never written to.
    shell::feed_terminal(*term, "\x1b[2J\x1b[H   ");
    EXPECT_FALSE(grid_has_content(term->terminal.grid)) << "a cleared screen keeps the banner up";
    // The reset comes after the space is written, so that cell keeps its red background.
    shell::feed_terminal(*term, "\x1b[41m \x1b[m");
    EXPECT_TRUE(grid_has_content(term->terminal.grid)) << "a coloured background counts";

    // The banner depends on the kind of session alone here: the host "h1" does not appear in it.
    EXPECT_EQ(banner_text(pane::InteractiveKind{pane::SshTarget{"", "h1", {}}}), "Starting remote session…");
    EXPECT_EQ(banner_text(pane::InteractiveKind{pane::FullScreen{}}), "Starting session…");
    EXPECT_EQ(banner_text(pane::InteractiveKind{pane::HarnessKind::ClaudeCode}), "Starting Claude Code…");
}

} // namespace
} // namespace qov::pane::view

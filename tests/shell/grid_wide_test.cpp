// tests/shell/grid_wide_test.cpp
#include "shell/src/grid.hpp"

#include <gtest/gtest.h>

#include "platform/src/text.hpp"

#include <string>
#include <string_view>

namespace qov::shell {
namespace {

// One terminal input with the screen and cursor it must leave behind. Expected text leaves out
// trailing blanks and empty rows, so erasing everything on the screen gives an empty string.
struct WideCase {
    const char* name;
    std::string_view input;
    std::string_view screen;
    // Counted from zero, while the column in the CSI G sequences counts from one. For example,
    // `\x1b[2G` followed by a wide character starts at index 1, fills indexes 1 and 2, and leaves
    // the cursor at 3.
    std::uint16_t cursor_row, cursor_col;
};

// 10 × 3 screens. A wide character takes two columns, so the text after it
// sits where the program put it; overwriting or erasing either half of one
// leaves no half behind.
const WideCase kWideCases[] = {
    {"CJK takes two columns each", "中文ab", "中文ab", 0, 6},
    {"emoji takes two columns", "a😀b", "a😀b", 0, 4},
    {"a combining accent joins its letter", "e\u0301x", "e\u0301x", 0, 2},
    {"a variation selector joins its character", "\u2764\uFE0Fx", "\u2764\uFE0Fx", 0, 2},
    {"an accent on a wide character", "中\u0301x", "中\u0301x", 0, 3},
    {"an accent with nothing before it is dropped", "\u0301a", "a", 0, 1},
    {"an accent in the last column, then a wrap", "0123456789\u0301x", "0123456789\u0301\nx", 1, 1},
    {"wide in the last two columns waits to wrap", "01234567中x", "01234567中\nx", 1, 1},
    {"wide at the last column moves to the next row", "012345678中", "012345678\n中", 1, 2},
    {"emoji at the last column", "012345678😀", "012345678\n😀", 1, 2},
    {"text after a wrapped wide character", "012345678中ab", "012345678\n中ab", 1, 4},
    {"overwriting the left half", "中文\x1b[1Gx", "x 文", 0, 1},
    {"overwriting the right half", "中文\x1b[2Gx", " x文", 0, 2},
    {"wide over two halves of two wide ones", "中文\x1b[2G字", " 字", 0, 3},
    {"ASCII run over a right half", "ab中文\x1b[4Gxy", "ab xy", 0, 5},
    {"erase to the end from a right half", "中文\x1b[2G\x1b[K", "", 0, 1},
    {"erase to the start up to a left half", "中文ab\x1b[3G\x1b[1K", "    ab", 0, 2},
    {"ECH on a right half", "中文ab\x1b[4G\x1b[X", "中  ab", 0, 3},
    {"ECH on a left half", "中文ab\x1b[3G\x1b[X", "中  ab", 0, 2},
    {"ICH on a right half", "中文\x1b[4G\x1b[@", "中", 0, 3},
    {"ICH pushes a wide character off the row", "01234567中\x1b[1G\x1b[@", " 01234567", 0, 0},
    {"DCH on a right half", "a中b\x1b[3G\x1b[P", "a b", 0, 2},
    {"DCH on a left half", "a中b\x1b[2G\x1b[P", "a b", 0, 1},
    {"CSI b repeats a wide character", "中\x1b[2b", "中中中", 0, 6},
    {"insert mode shifts by both halves", "ab\x1b[1G\x1b[4h中", "中ab", 0, 2},
    {"cursor report counts columns", "中文\x1b[6n", "中文", 0, 4},
    {"marks join their letters, each cluster one cell", "e\u0301a\u030a\u0301n\u0303o\u0308|",
     "e\u0301a\u030a\u0301n\u0303o\u0308|", 0, 5},
    {"two regional indicators make one flag over two columns", "🇩🇪abcd", "🇩🇪abcd", 0, 6},
    {"an indicator after a flag starts another", "🇩🇪🇫x🇷", "🇩🇪🇫x🇷", 0, 5},
    {"a flag begun in the last column moves to the next row", "012345678🇩🇪x", "012345678\n🇩🇪x", 1, 3},
    {"overwriting a flag's right half", "🇩🇪\x1b[2Gx", " x", 0, 2},
    {"a mark on a flag keeps it whole", "🇩🇪\u0301x", "🇩🇪\u0301x", 0, 3},
};

// Feeds each input in two pieces, cut at every byte offset, so a cut also falls inside a UTF-8
// character, inside an escape sequence, and between a letter and its accent. The result must not
// depend on where the cut is.
TEST(GridWide, WideAndCombiningCharactersInEverySplit) {
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.name);
        // The end is included, so the first and last rounds pair the whole input with an empty
        // piece. "中文ab" has 8 bytes and so gets 9 rounds.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            // A new terminal for each cut, since a leftover cursor, mode or cell would change the
            // next result.
            auto term = new_terminal(10, 3);
            feed_terminal(*term, c.input.substr(0, cut));
            feed_terminal(*term, c.input.substr(cut));
            const Grid& g = term->terminal.grid;
            EXPECT_EQ(screen_text(g), c.screen) << "split at " << cut;
            EXPECT_EQ(g.cursor_row, c.cursor_row) << "split at " << cut;
            EXPECT_EQ(g.cursor_col, c.cursor_col) << "split at " << cut;
        }
    }
}

// Looks at single cells, which the screen text can't show: the left cell holds the character and
// reports width 2, the right one holds a marker and reports width 0.
TEST(GridWide, CellsOfAWideCharacter) {
    auto term = new_terminal(10, 3);
    // The red wide character fills cells 0 and 1; after the colour reset, the accented letter is
    // one cluster in cell 2.
    feed_terminal(*term, "\x1b[31m中\x1b[0me\u0301");
    const Grid& g = term->terminal.grid;
    EXPECT_EQ(g.cells[0].ch, U'中');
    EXPECT_EQ(cell_width(g, g.cells[0]), 2);
    EXPECT_EQ(g.cells[1].ch, kWideContinuation);
    EXPECT_EQ(g.cells[1].fg, 2u) << "the right half keeps the colours for its background";
    EXPECT_EQ(cell_width(g, g.cells[1]), 0);
    std::string text;
    append_cell_text(g, g.cells[2], text);
    EXPECT_EQ(text, "e\u0301");
    EXPECT_EQ(cell_width(g, g.cells[2]), 1);

    feed_terminal(*term, "\r\n🇩🇪");  // a flag is one cluster over two cells
    // Cells are stored row after row, so the second row starts at index `cols`, here 10.
    const Cell* flag = &g.cells[g.cols];
    EXPECT_EQ(cell_width(g, flag[0]), 2);
    EXPECT_EQ(flag[1].ch, kWideContinuation);
    // append_cell_text adds to the string, so the accented letter has to go before the flag is
    // read.
    text.clear();
    append_cell_text(g, flag[0], text);
    EXPECT_EQ(text, "🇩🇪");
}

// On both screens the wide character sits in columns 4 and 5. Shrinking to 5 columns keeps only
// its left half, which must become a blank. The switch back afterwards shows that the main screen,
// hidden during the resize, was cut the same way.
TEST(GridWide, ResizeCutsAWideCharacterToABlank) {
    auto term = new_terminal(10, 3);
    feed_terminal(*term, "0123中\x1b[?1049habcd中");
    // Held to the end of the test, because the grid is changed directly. The later feed therefore
    // uses the variant that takes the inner terminal.
    std::lock_guard lock(term->mutex);
    Grid& g = term->terminal.grid;
    grid_resize(g, 5, 3);
    EXPECT_EQ(screen_text(g), "abcd");
    feed_terminal_locked(term->terminal, "\x1b[?1049l");
    EXPECT_EQ(screen_text(g), "0123");
}

// A program that keeps rewriting accented letters in place must not make
// the cluster table grow without end.
TEST(GridWide, ClusterTableStaysBounded) {
    auto term = new_terminal(10, 3);
    std::string flood;
    // Each round forms a cluster with one accent and then one with two, and the carriage return
    // puts the next round on the same cell.
    for (int i = 0; i < 20000; ++i) flood += "e\u0301\u0302\r";
    feed_terminal(*term, flood);
    feed_terminal(*term, "\x1b[2;1Ha\u0308");
    const Grid& g = term->terminal.grid;
    EXPECT_LE(g.clusters.size(), 2048u);
    // Both rows must still read correctly: keeping the table small must not lose clusters that
    // cells on the screen use.
    EXPECT_EQ(screen_text(g), "e\u0301\u0302\na\u0308");
}

// An editor redrawing the same accented lines gives the same clusters
// again; each is kept once, also after the table was compacted.
TEST(GridWide, RedrawnClustersAreKeptOnce) {
    auto term = new_terminal(10, 3);
    std::string redraws;
    // Each redraw forms four clusters, as b with its first accent counts before the second one
    // arrives. Two of the four are the same ä, which leaves three distinct ones however often the
    // loop runs.
    for (int i = 0; i < 500; ++i) redraws += "\x1b[Ha\u0308b\u0301\u0302\x1b[2;1Ha\u0308";
    feed_terminal(*term, redraws);
    EXPECT_EQ(term->terminal.grid.clusters.size(), 3u);  // ä, b́ and b́̂

    std::string distinct;  // more than the table keeps before it compacts
    // 1500 different base characters, each with an accent, go to the same place in row 3, so each
    // replaces the one before and only the last stays visible.
    for (char32_t base = U'一'; base < U'一' + 1500; ++base) {
        distinct += "\x1b[3;1H";
        platform::append_utf8(distinct, base);
        distinct += "\u0301";
    }
    // Row 3 ends with a cluster from the start of the flood and with the ä that rows 1 and 2 have
    // shown since before it.
    feed_terminal(*term, distinct + "\x1b[3;1H一\u0301a\u0308");
    const Grid& g = term->terminal.grid;
    // The flood alone forms 1500 distinct clusters, so a count below 1100 is possible only if
    // unused ones were dropped.
    EXPECT_LT(g.clusters.size(), 1100u);
    // Rows 1 and 2 were not redrawn during the flood, so their cells must still lead to the right
    // clusters after compaction.
    EXPECT_EQ(screen_text(g), "a\u0308b\u0301\u0302\na\u0308\n\u4e00\u0301a\u0308");
}

// Covers widths 0, 1 and 2, with marks and joiners at 0 and an unassigned code point at 1.
TEST(GridWide, WidthTable) {
    struct WidthCase { char32_t ch; int width; };
    const WidthCase kWidths[] = {
        {U'a', 1}, {U'é', 1}, {U'中', 2}, {U'あ', 2}, {U'한', 2}, {U'😀', 2}, {U'\u0301', 0},
        {U'\uFE0F', 0}, {U'\u200D', 0}, {U'─', 1}, {U'\uFF21', 2} /* fullwidth A */, {U'\U000E0FFF', 1} /* unassigned */,
    };
    for (int pass = 0; pass < 2; ++pass)  // the second from the remembered widths
        for (const WidthCase& w : kWidths) EXPECT_EQ(character_width(w.ch), w.width) << std::hex << std::uint32_t(w.ch);
}

} // namespace
} // namespace qov::shell

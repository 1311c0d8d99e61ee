// tests/app/block_view/output_rows_test.cpp
#include "app/src/block_view/output_rows.hpp"

#include <gtest/gtest.h>

namespace qov::block_view {
namespace {

TEST(OutputRows, WrapsEveryColumnsCellsNeverInsideACharacter) {
    // The starts are byte offsets of each row's first character, while columns count cells. In
    // "éééé é" each é is two bytes and one cell, so four fill the row and the next starts at byte
    // 8. In "abc日d" one cell is left but 日 needs two, so it moves down whole, at byte 3. Each "e"
    // with its accent is three bytes and one cell, which puts "x" at 12.
    struct Case { const char* name; std::string_view text; std::size_t columns; std::vector<std::size_t> starts; };
    const Case kCases[] = {
        {"empty line is one row", "", 4, {0}},
        {"exactly full", "abcd", 4, {0}},
        {"one past", "abcde", 4, {0, 4}},
        {"multibyte counts as one", "éééé é", 4, {0, 8}},
        {"zero columns as one", "ab", 0, {0, 1}},
        {"a wide character takes two cells", "日本x", 4, {0, 6}},
        {"a wide character that would straddle the end starts the next row", "abc日d", 4, {0, 3}},
        {"a combining mark takes no cell", "e\u0301e\u0301e\u0301e\u0301x", 4, {0, 12}},
        {"emoji are wide", "😀😀😀", 4, {0, 8}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_offsets(c.text, c.columns), c.starts);
        // A kept line's rows come from what the store noted of it, the open line's from its text.
        const shell::StyledText kept = shell::ansi_lines(std::string(c.text) + "\n");
        // The row count has to agree with the offsets computed above, whichever way it is
        // obtained. The added newline ends the line here; the second text leaves it open.
        EXPECT_EQ(wrapped_row_count(kept, 0, c.columns), c.starts.size());
        const shell::StyledText open = shell::ansi_lines(c.text);
        if (!c.text.empty()) EXPECT_EQ(wrapped_row_count(open, 0, c.columns), c.starts.size());
    }
}

TEST(OutputRows, FilteredLinesAndTheirRows) {
    // At ten columns the 23 characters of the second line take three rows and the others one each.
    const shell::StyledText lines = shell::ansi_lines("short\nerror: a long line here\nok\nERROR\n");
    const OutputRows all = layout_output_rows(lines, nullptr, false, 10);
    EXPECT_EQ(all.line_count(), 4u);
    EXPECT_EQ(all.first_row, (std::vector<std::uint32_t>{0, 1, 4, 5, 6}));
    EXPECT_EQ(all.line_at_row(3), 1u);
    EXPECT_EQ(all.line_at_row(99), 3u);

    const block_filter::CompiledFilter filter(block_filter::BlockFilter{.query = "error"});
    const OutputRows kept = layout_output_rows(lines, &filter, true, 10);
    ASSERT_EQ(kept.line_count(), 2u);
    EXPECT_EQ(kept.line_index(0), 1u);
    EXPECT_EQ(kept.line_index(1), 3u);
    EXPECT_EQ(kept.ranges(1).size(), 1u);
    EXPECT_EQ(kept.row_count(), 4u);
    EXPECT_TRUE(kept.shows_truncated);

    // An unclosed "[" is not a valid regular expression. The layout then has no rows and shows the
    // no-matches note; it does not fall back to showing every line.
    const block_filter::CompiledFilter none(block_filter::BlockFilter{.query = "[", .regex = true});
    const OutputRows empty = layout_output_rows(lines, &none, false, 10);
    EXPECT_EQ(empty.row_count(), 0u);
    EXPECT_TRUE(empty.shows_no_matches);
}

TEST(OutputRows, RowKeysKeepScreenOrderAndSelectionsGiveTheirText) {
    // Keys are compared as plain integers, so block must outweigh line and line must outweigh
    // wrapped row. The id 300001 decodes to block number 1, so the decoded key does not give back
    // the whole id.
    const std::uint64_t a = output_row_key(300001, 5, 2), b = output_row_key(300001, 6, 0), c = output_row_key(300002, 0, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    const OutputRowKey key = decode_output_row(a);
    EXPECT_EQ(key.block_number, 1u);
    EXPECT_EQ(key.line, 5u);
    EXPECT_EQ(key.wrap_row, 2u);

    const shell::StyledText first = shell::ansi_lines("one\n\x1b[31mtwo\x1b[0m\nthree");
    const shell::StyledText second = shell::ansi_lines("four\nfive");
    const std::vector<SelectableBlock> blocks{{1, first, {0, 2}}, {2, second, {0, 1}}};  // line "two" filtered out
    // A position is block, line and byte offset, with the end excluded. From offset 1 of "one" to
    // offset 2 of "five" this gives "ne", "three", "four" and "fi". The hidden "two" is left out
    // and the colour codes do not appear.
    EXPECT_EQ(selected_output_text({1, 0, 1}, {2, 1, 2}, blocks), "ne\nthree\nfour\nfi");
    EXPECT_EQ(selected_output_text({2, 1, 2}, {1, 0, 1}, blocks), "ne\nthree\nfour\nfi") << "either direction";
    EXPECT_EQ(selected_output_text({1, 2, 1}, {1, 2, 4}, blocks), "hre");
}

} // namespace
} // namespace qov::block_view

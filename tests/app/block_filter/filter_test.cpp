// tests/app/block_filter/filter_test.cpp
#include "app/src/block_filter/filter.hpp"

#include <gtest/gtest.h>

namespace qov::block_filter {
namespace {

// Checks how a block filter picks and highlights lines of terminal output. The plain and regex
// helpers build filters, which are compiled and tried on single lines, then on styled lines parsed
// from escape codes, and finally on whole blocks, running and finished. Ranges are byte offsets
// into the line as shown, even where lowering the case changes a character's length.
block_filter::BlockFilter plain(std::string query, bool match_case = false) {
    return {.query = std::move(query), .match_case = match_case};
}
// The same query can be read both ways: "[" is ordinary text to plain but an invalid pattern here.
block_filter::BlockFilter regex(std::string query, bool match_case = false) {
    return {.query = std::move(query), .regex = true, .match_case = match_case};
}

// One table row. Matching and highlighting are separate expectations, because an empty query shows
// a line without marking anything in it.
struct MatchCase {
    const char* name;
    block_filter::BlockFilter filter;
    std::string_view line;
    bool matches;
    // Half-open byte ranges, not character counts: "ééa" gives {0, 4} because each é takes two
    // bytes.
    std::vector<block_filter::ByteRange> ranges;
};

TEST(BlockFilter, MatchesAndHighlights) {
    // Hits are taken from left to right without overlap, so "aaaaa" yields 0-2 and 2-4 and leaves
    // the fifth letter. In "AİB" the İ fills bytes 1 and 2, so the hit runs from 1 to 4. The
    // "\xff" literal is split because the E after it would be read as another hex digit.
    const MatchCase cases[] = {
        {"empty query shows the line, highlights nothing", plain(""), "anything", true, {}},
        {"empty regex with match case too", regex("", true), "anything", true, {}},
        {"ignoring case finds lower in upper", plain("ERROR"), "an error here", true, {{3, 8}}},
        {"match case hides it", plain("ERROR", true), "an error here", false, {}},
        {"plain hits do not overlap", plain("aa", true), "aaaa", true, {{0, 2}, {2, 4}}},
        {"nor ignoring case", plain("AA"), "aaaaa", true, {{0, 2}, {2, 4}}},
        {"regex anywhere", regex("w.rn"), "a warn b", true, {{2, 6}}},
        {"anchored regex at the start", regex("^warn"), "warn: x", true, {{0, 4}}},
        {"anchored regex elsewhere", regex("^warn"), "a warn", false, {}},
        {"regex ignoring case", regex("warn"), "WARN x Warn", true, {{0, 4}, {7, 11}}},
        {"regex with match case", regex("warn", true), "WARN", false, {}},
        {"empty regex matches highlight nothing", regex("x*"), "abc", true, {}},
        {"a regex past an empty match", regex("b*"), "abba", true, {{1, 3}}},
        {"multibyte regex", regex("é+"), "ééa", true, {{0, 4}}},
        {"accented capitals lower to the line", plain("ÉTÉ"), "l'été", true, {{2, 7}}},
        {"Cyrillic", plain("привет"), "ПРИВЕТ мир", true, {{0, 12}}},
        // ẞ (3 bytes) lowers to ß (2 bytes): later ranges still map onto the line.
        {"a shorter lower case keeps offsets", plain("ab"), "ẞ ab AB", true, {{4, 6}, {7, 9}}},
        // İ lowers to i and a combining dot: a hit on the i covers the whole İ.
        {"a hit inside an expansion takes the character", plain("i"), "İx", true, {{0, 2}}},
        // AİB lowers to a, i, a combining dot, b: the hit maps back to İB.
        {"a hit across an expansion maps back to the line", plain("İB"), "AİB", true, {{1, 4}}},
        {"bytes that are not UTF-8 pass through", plain("error"), "\xff" "ERROR", true, {{1, 6}}},
        {"invalid regex matches nothing", regex("["), "[", false, {}},
    };
    for (const MatchCase& c : cases) {
        // Adds the row's name to a failure, since all rows share the same two expectations.
        SCOPED_TRACE(c.name);
        const block_filter::CompiledFilter compiled(c.filter);
        EXPECT_EQ(compiled.matches(c.line), c.matches);
        EXPECT_EQ(compiled.highlight_ranges(c.line), c.ranges);
    }
}

TEST(BlockFilter, InvalidRegexNamesItsFault) {
    const block_filter::CompiledFilter broken(regex("a(b"));
    ASSERT_TRUE(broken.error());
    EXPECT_EQ(*broken.error(), "Invalid regular expression: missing ): a(b");
    // A broken pattern does not fall back to plain text: it does not match even its own
    // characters.
    EXPECT_FALSE(broken.matches("a(b"));
    EXPECT_FALSE(block_filter::CompiledFilter(regex("a(b)")).error());
    EXPECT_FALSE(block_filter::CompiledFilter(plain("[")).error()) << "plain text is never a pattern";
    EXPECT_TRUE(block_filter::CompiledFilter(plain("[")).matches("a [ b"));
}

shell::StyledText lines_of(std::string_view output) { return shell::ansi_lines(output); }

TEST(BlockFilter, VisibleLinesAndNotices) {
    // Colour codes are removed before matching. The first line's "error" is therefore at 0-5,
    // though five bytes of escape code come before it in the input. The final newline adds no
    // fourth line.
    const auto lines = lines_of("\x1b[31merror: one\x1b[0m\nok\nError two\n");

    // A null filter keeps every line without highlights, and a compiled empty query below has to
    // keep as many.
    block_filter::FilteredOutput all = block_filter::filter_output_lines(lines, nullptr, false);
    ASSERT_EQ(all.lines.size(), 3u);
    EXPECT_TRUE(all.lines[0].ranges.empty());
    EXPECT_FALSE(all.shows_no_matches);

    const block_filter::CompiledFilter empty(plain(""));
    EXPECT_EQ(block_filter::filter_output_lines(lines, &empty, false).lines.size(), 3u);
    EXPECT_EQ(block_filter::count_matching_lines(lines, empty), 3u);

    const block_filter::CompiledFilter errors(plain("error"));
    block_filter::FilteredOutput shown = block_filter::filter_output_lines(lines, &errors, false);
    ASSERT_EQ(shown.lines.size(), 2u);
    // The index is the position in the unfiltered output, so hiding "ok" leaves 0 and 2, not 0 and
    // 1.
    EXPECT_EQ(shown.lines[0].index, 0u);
    EXPECT_EQ(shown.lines[0].ranges, (std::vector<block_filter::ByteRange>{{0, 5}}));
    EXPECT_EQ(shown.lines[1].index, 2u);
    EXPECT_EQ(block_filter::count_matching_lines(lines, errors), 2u);

    // Every line hidden and the output cut: both notices show.
    const block_filter::CompiledFilter broken(regex("["));
    block_filter::FilteredOutput none = block_filter::filter_output_lines(lines, &broken, true);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_TRUE(none.shows_no_matches);
    EXPECT_TRUE(none.shows_truncated);
    EXPECT_EQ(block_filter::count_matching_lines(lines, broken), 0u);
    EXPECT_EQ(block_filter::kOutputTruncatedNotice, "⚠ Output truncated (1 MB limit reached).");
}

TEST(BlockFilter, CountsARunningAndAFinishedBlock) {
    shell::Block block;
    // The bold codes around "beta" test that the anchored pattern below sees clean text; with them
    // left in, ^ and $ would not fit that line.
    shell::push_output(block, "alpha\n\x1b[1mbeta\x1b[0m\ngamma\n");
    EXPECT_EQ(block_filter::count_matching_lines(block, plain("a")), 3u);
    // The anchors apply to each line, so "gamma" is left out and the count is 2.
    EXPECT_EQ(block_filter::count_matching_lines(block, regex("^(alpha|beta)$")), 2u);
    // Finishing the block must not change what is counted, so the same pattern is tried again.
    shell::finish_block(block, 0);
    EXPECT_EQ(block_filter::count_matching_lines(block, regex("^(alpha|beta)$")), 2u);
}

} // namespace
} // namespace qov::block_filter

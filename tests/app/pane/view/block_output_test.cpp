// tests/app/pane/view/block_output_test.cpp
#include "app/src/pane/view/block_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qov::pane::view {
namespace {

double channel(ImU32 colour, int shift) {
    const double c = static_cast<double>((colour >> shift) & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(ImU32 c) {
    return 0.2126 * channel(c, IM_COL32_R_SHIFT) + 0.7152 * channel(c, IM_COL32_G_SHIFT) +
           0.0722 * channel(c, IM_COL32_B_SHIFT);
}

double contrast(ImU32 a, ImU32 b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each of the 16 colours (the bright ones and both whites included) reads
// at 3:1 or better on every fill a light block card can have: the pane, a
// selected card and a failed one.
TEST(BlockOutputColours, LightPaletteReadsOnEveryLightCard) {
    const ImU32 fills[] = {IM_COL32(245, 245, 246, 255), IM_COL32(255, 255, 255, 255), IM_COL32(253, 236, 236, 255)};
    for (std::uint32_t word = 1; word <= 16; ++word)
        for (const ImU32 fill : fills) EXPECT_GE(contrast(output_colour(word, true), fill), 3.0) << "colour " << word - 1;
}

TEST(BlockOutputColours, DarkPaletteAndTheOtherColoursStayAsTheyAre) {
    EXPECT_EQ(output_colour(2, false), IM_COL32(205, 49, 49, 255));
    EXPECT_EQ(output_colour(16, false), IM_COL32(255, 255, 255, 255));
    for (const bool light : {false, true}) {
        EXPECT_EQ(output_colour(197, light), IM_COL32(255, 0, 0, 255)) << "256-colour index 196";
        EXPECT_EQ(output_colour(245, light), IM_COL32(128, 128, 128, 255)) << "a grey of the ramp";
        EXPECT_EQ(output_colour(0x80000000u | 0x0A141E, light), IM_COL32(10, 20, 30, 255)) << "direct colour";
    }
}

} // namespace
} // namespace qov::pane::view
namespace qov::pane::view {
namespace {

// A running block's rows are laid out again only from its last screenful on;
// at every step they are the rows a fresh layout of the whole block gives:
// lines that wrap, an open line overwritten, a screenful redrawn by cursor
// movement, a cut past the cap and the output closed at the end.
TEST(BlockOutputCache, RowsOfAGrowingBlockEqualAFreshLayout) {
    std::string wide_line(130, 'w');
    wide_line += '\n';
    std::string flood;
    while (flood.size() < shell::MAX_BLOCK_OUTPUT / 3) flood += wide_line + "short\n";
    const std::vector<std::string> chunks = {
        "first\nsecond line that wraps past forty columns of the card\n",
        "progress 10%\r",
        "progress 90%\rprogress 100%\n",
        "\x1b[32mgreen\x1b[0m and plain\n",
        "a\nb\nc\n\x1b[2A\x1b[Kredrawn\n\n",
        flood,
        flood,
        flood,
        flood,
        "tail line\n",
    };
    shell::Block block;
    block.styled = shell::LineStore(shell::ScreenSize{40, 5});
    BlockOutputCache cache;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        shell::push_output(block, chunks[i]);
        refresh_output_cache(block, nullptr, 40, cache);
        const block_view::OutputRows fresh =
            block_view::layout_output_rows(shell::block_lines(block), nullptr, block.truncated, 40);
        ASSERT_EQ(cache.rows.first_row, fresh.first_row);
    }
    EXPECT_TRUE(block.truncated);
    shell::close_output(block);
    ++block.revision;
    refresh_output_cache(block, nullptr, 40, cache);
    EXPECT_EQ(cache.rows.first_row,
              block_view::layout_output_rows(shell::block_lines(block), nullptr, true, 40).first_row);
}

} // namespace
} // namespace qov::pane::view

// Output that moves the cursor between rows, played on the block's tail
// screen: what the lines show must be what a terminal of the command's size
// shows. Line ends are CR LF, as a pty gives them.
#include "shell/src/ansi.hpp"
#include "shell/src/block.hpp"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace qov::shell {
namespace {

// Output reaches the tests either through ansi_lines in one pass or piece by piece through a
// LineStore or Block. This drops the styles and copies the text out, so both routes can be
// compared with the same plain rows.
std::vector<std::string> texts(const StyledLines& lines) {
    std::vector<std::string> out;
    for (const StyledLine& line : lines) out.emplace_back(line.text);
    return out;
}

std::vector<std::string> lines_of(std::string_view output, ScreenSize screen = {20, 5}) {
    return texts(ansi_lines(output, screen).lines());
}

// Fed one byte at a time, as a pty may cut it anywhere.
std::vector<std::string> lines_fed_bytewise(std::string_view output, ScreenSize screen = {20, 5}) {
    // The store is handed all the output so far on each feed, not just the new byte, and lines()
    // gets that same string. So `raw` may only grow.
    LineStore store(screen);
    std::string raw;
    for (const char c : output) {
        raw.push_back(c);
        store.feed(raw);
    }
    return texts(store.lines(raw));
}

using Lines = std::vector<std::string>;

struct ScreenCase {
    const char* name;
    std::string output;
    Lines lines;
};

// Played on 20 columns by 5 rows. In "delete characters" the cursor stands after the 5 letters of
// hello, goes back 3 to the first l and deletes it, leaving "helo". The three wide characters fill
// 6 columns, so going back 3 lands on the second half of the middle one; writing x there blanks
// its other half. Literals such as "\x1b" "7" are split because the hex escape would otherwise
// take in the digit.
const ScreenCase kTailScreenCases[] = {
    {"cursor up rewrites a finished line", "one\r\ntwo\r\nthree\x1b[1A\rTWO\r\n", {"one", "TWO", "three"}},
    {"column", "abc\x1b[2Gx\n", {"axc"}},
    {"forward", "a\x1b[5Cb", {"a     b"}},
    {"position", "xx\r\nyy\x1b[1;2Hz", {"xz", "yy"}},
    {"delete characters", "hello\x1b[3D\x1b[P\n", {"helo"}},
    {"insert blanks", "12345\x1b[1G\x1b[2@", {"  12345"}},
    {"erase line to the cursor", "abcdef\x1b[3D\x1b[1K\n", {"    ef"}},
    {"erase the screen", "l1\r\nl2\r\nl3\x1b[2J\x1b[Hnew\r\n", {"new"}},
    {"cursor save and restore", "a\x1b" "7\r\nb\r\nc\x1b" "8X", {"aX", "b", "c"}},
    {"reverse index at the top inserts a row", "a\x1b[H\x1bMtop", {"top", "a"}},
    {"tab stops cleared and set", "\x1b[3g\x1b[4G\x1bH\ra\tb\n", {"a  b"}},
    {"default tab stops", "\x1b[Ga\tb\n", {"a       b"}},
    {"rows scrolled off the screen stay", "\x1b[G1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", {"1", "2", "3", "4", "5", "6", "7"}},
    {"a wrapped line stays one line", "\x1b[G" + std::string(45, 'x') + "\r\nend", {std::string(45, 'x'), "end"}},
    {"a wrapped line that scrolled off in part",
     "\x1b[G" + std::string(90, 'y') + "\r\nz", {std::string(90, 'y'), "z"}},
    {"writing over half a wide character", "\x1b[G日本語\x1b[3Dx", {"日 x語"}},
    {"line drawing characters", "\x1b(0lqk\x1b(B\n", {"┌─┐"}},
    {"blank lines between rows", "a\r\n\r\n\x1b[Gb\r\n", {"a", "", "b"}},
    {"the alternate screen is not the block's", "a\r\nc\x1b[A\r\x1b[?1049hb", {"b", "c"}},
};

class TailScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(TailScreen, ShowsWhatTheTerminalShows) {
    const ScreenCase& c = GetParam();
    EXPECT_EQ(lines_of(c.output), c.lines);
    EXPECT_EQ(lines_fed_bytewise(c.output), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, TailScreen, ::testing::ValuesIn(kTailScreenCases),
                         [](const auto& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "erase the screen" becomes erase_the_screen. Names must still
                             // differ after this, or the suite has duplicates.
                             for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                             return name;
                         });

// Three bars drawn, then redrawn in place twice (cursor up three rows, each
// row erased to its end), as pip, cargo and docker do.
std::string three_bar_progress() {
    std::string out = "header\r\n";
    // The bars grow to 3, 6 and then 9 marks, so only the 9-mark rows may remain.
    for (int step = 1; step <= 3; ++step) {
        // Every bar ends with a line end, which leaves the cursor one row below the last; three
        // rows up is bar0 again, and the header stays untouched.
        if (step > 1) out += "\x1b[3A";
        for (int bar = 0; bar < 3; ++bar)
            out += "\r\x1b[32mbar" + std::to_string(bar) + "\x1b[0m [" + std::string(step * 3, '#') + "]\x1b[K\r\n";
    }
    return out + "done\r\n";
}

TEST(TailScreenBlock, ThreeBarsKeepOnlyTheirFinalRows) {
    const Lines expected{"header", "bar0 [#########]", "bar1 [#########]", "bar2 [#########]", "done"};
    const std::string output = three_bar_progress();
    Block block;
    // The store is replaced before any output is pushed, so the whole stream is laid out at this
    // size.
    block.styled = LineStore(ScreenSize{40, 10});
    for (const char c : output) push_output(block, std::string_view(&c, 1));
    EXPECT_EQ(texts(block_lines(block)), expected) << "while it runs";
    const StyledLine bar = block_lines(block)[1];
    // An assertion rather than an expectation, as the lines below index both spans.
    ASSERT_GE(bar.spans.size(), 2u);
    EXPECT_EQ(bar.spans[0].text, "bar0");
    // The colour number is stored one higher, leaving 0 for the default: SGR 32 reads as 3 here,
    // and SGR 31 as 2 in the next test.
    EXPECT_EQ(bar.spans[0].fg, 3u) << "the colour survives the screen";
    EXPECT_EQ(bar.spans[1].fg, 0u);
    finish_block(block, 0);
    EXPECT_EQ(texts(block_lines(block)), expected) << "once finished";
    // Finishing gives up the screen, so the rows must already have been kept as lines; the checks
    // around this one compare the text again.
    EXPECT_FALSE(block.styled.holds_screen());
    EXPECT_EQ(block_plain_text(block), "header\nbar0 [#########]\nbar1 [#########]\nbar2 [#########]\ndone\n");
}

TEST(TailScreenBlock, AStyledLineReplayedOntoTheScreenKeepsItsStyle) {
    // The cursor goes up from the second row and R replaces the first letter of "red". R comes
    // after the reset and has the default style, so the bold red "ed" becomes the second span.
    const StyledText text = ansi_lines("\x1b[1;31mred\x1b[0m plain\r\nx\x1b[A\rR", {20, 5});
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].text, "Red plain");
    EXPECT_TRUE(text[0].spans[1].bold);
    EXPECT_EQ(text[0].spans[1].fg, 2u);
    EXPECT_EQ(text[0].spans[1].text, "ed");
}

TEST(TailScreenBlock, ALongStreamOnTheScreenKeepsEveryLine) {
    // Moves to column 1, where the cursor already is, so it adds nothing to the expected text.
    std::string output = "\x1b[G";
    std::string plain;
    for (int i = 0; i < 3000; ++i) {
        // Every seventh line is 76 to 79 columns long and takes three rows of a 30-column screen,
        // yet must come back as one line.
        const std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? std::string(70, '=') : "");
        output += line + "\r\n";
        plain += line + "\n";
    }
    Block block;
    block.styled = LineStore(ScreenSize{30, 8});
    // The pieces end at arbitrary points within lines, and substr shortens the last one.
    for (std::size_t at = 0; at < output.size(); at += 4096) push_output(block, std::string_view(output).substr(at, 4096));
    EXPECT_EQ(block_plain_text(block), plain);
    finish_block(block, 0);
    EXPECT_EQ(block_plain_text(block), plain);
    EXPECT_EQ(block_lines(block).size(), 3000u);
}

TEST(TailScreenBlock, PlainOutputNeverOpensTheScreen) {
    Block block;
    // Styles, a carriage return that rewrites the line, erasing to the line's end, private modes
    // and tabs can all be handled without a screen. The tab comes out as 8 spaces.
    push_output(block, "\x1b[1mbold\x1b[0m\r\nprogress 10%\rprogress 99%\x1b[K\n\x1b[?25l\x1b[?2004h\ttab\n");
    EXPECT_FALSE(block.styled.holds_screen());
    EXPECT_EQ(texts(block_lines(block)), (Lines{"bold", "progress 99%", "        tab"}));
}

} // namespace
} // namespace qov::shell

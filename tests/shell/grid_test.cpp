// tests/shell/grid_test.cpp
#include "shell/src/grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qov::shell {
namespace {

// One input and the text it must leave on the screen. The views are built from C string literals,
// so their length ends at the first NUL byte and an input containing NUL would be cut short there.
struct Case {
    const char* name;
    std::string_view input;
    // Written as screen_text returns it: rows joined by line feeds, without trailing blanks in a
    // row or empty rows at the end. An x in the bottom right corner of a 10 × 3 screen is thus two
    // line feeds, nine blanks and the x.
    std::string_view screen;
};

// 10 × 3 screens; each expected screen is what xterm shows.
const Case kScreenCases[] = {
    {"plain text", "hello", "hello"},
    {"CR LF", "ab\r\ncd", "ab\ncd"},
    {"LF keeps the column", "ab\ncd", "ab\n  cd"},
    {"wrap pending then CR LF gives no empty row", "0123456789\r\nx", "0123456789\nx"},
    {"11th character wraps", "0123456789x", "0123456789\nx"},
    {"colour change keeps the pending wrap", "0123456789\x1b[31mx", "0123456789\nx"},
    {"cursor move clears the pending wrap", "0123456789\x1b[Dx", "01234567x9"},
    {"scroll at the bottom", "a\r\nb\r\nc\r\nd", "b\nc\nd"},
    {"row edits while scrolling", "a\r\nb\r\nc\r\nd\x1b[31m\x1b[Ke\r\nf\x1b[2Dg\r\x1b[2@", "c\nde\n  g"},
    {"wrapping at the bottom, then a jump", "\r\n\r\n0123456789abcdefghijk\x1b[1;1H\x1b[K",
     "\nabcdefghij\nk"},
    {"CUP clamps to the screen", "\x1b[99;99Hx", "\n\n         x"},
    {"CUP defaults home", "abc\x1b[Hx", "xbc"},
    {"CUU stops at the top", "\r\n\r\n\x1b[9Ax", "x"},
    {"CUD CUF CUB", "\x1b[2B\x1b[5C\x1b[2Dx", "\n\n   x"},
    {"CNL CPL", "ab\x1b[E1\x1b[F2", "2b\n1"},
    {"CUU stops at the region's top", "\x1b[2;3r\x1b[3;1H\x1b[9Ax", "\nx"},
    {"CUD stops at the region's bottom", "\x1b[1;2r\x1b[9Bx", "\nx"},
    {"CUU from below the region stops at its top", "\x1b[1;2r\x1b[3;1H\x1b[9Ax", "x"},
    {"CPL and CNL stop at the margins", "\x1b[2;3r\x1b[3;4Hab\x1b[5Fx\x1b[5Ey", "\nx\ny  ab"},
    {"CHA HPA VPA", "\x1b[4Gx\x1b[2`y\x1b[3dz", " y x\n\n  z"},
    {"ED below", "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[J", "aaaa\nbb"},
    {"ED above", "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[1J", "\n   b\ncccc"},
    {"ED all", "aaaa\r\nbbbb\x1b[2J", ""},
    {"ED 3 has no saved lines to clear", "aaaa\x1b[3J", "aaaa"},
    {"EL right left all", "abcdef\x1b[3G\x1b[K\r\nabcdef\x1b[3G\x1b[1K\r\nabc\x1b[2K",
     "ab\n   def"},
    {"ICH", "abcdef\x1b[2G\x1b[2@", "a  bcdef"},
    {"ICH larger than the row", "abcdef\x1b[3G\x1b[999@", "ab"},
    {"ICH at the last column", "abcdefghij\x1b[10G\x1b[65535@", "abcdefghi"},
    {"DCH", "abcdef\x1b[2G\x1b[2P", "adef"},
    {"DCH larger than the row", "abcdef\x1b[3G\x1b[65535P", "ab"},
    {"ECH", "abcdef\x1b[2G\x1b[2X", "a  def"},
    {"ECH stops at the row's end", "abc\r\ndef\r\nghi\x1b[1;3H\x1b[65535X", "ab\ndef\nghi"},
    {"DEC erase below acts as ED", "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[?J", "aaaa\nbb"},
    {"DEC erase in line acts as EL", "abcd\r\nefgh\x1b[1;3H\x1b[?K\x1b[2;2H\x1b[?1K", "ab\n  gh"},
    {"other private erases do nothing", "abcd\x1b[1G\x1b[>K\x1b[?2X\x1b[?P", "abcd"},
    {"LF inside margins scrolls only them", "zz\x1b[3;1Hq\x1b[1;2ra\r\nb\r\nc", "b\nc\nq"},
    {"RI at the top margin", "\x1b[2;3r\x1b[2;1Ha\r\nb\x1b[2;1H\x1bMx", "\nx\na"},
    {"SU past the region clears it", "a\r\nb\r\nc\x1b[2;3r\x1b[65535S", "a"},
    {"SD past the region clears it", "a\r\nb\r\nc\x1b[1;2r\x1b[65535T", "\n\nc"},
    {"edits after scrolling land on the shown row", "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[K\x1b[3;2Hx", "2\n\n4x"},
    {"screen switch after scrolling", "1\r\n2\r\n3\r\n4\x1b[?1049hX\x1b[2S\x1b[?1049l5", "2\n3\n45"},
    {"IL", "a\r\nb\r\nc\x1b[2H\x1b[L", "a\n\nb"},
    {"DL", "a\r\nb\r\nc\x1b[1H\x1b[2M", "c"},
    {"IL outside the region does nothing", "a\r\nb\r\nc\x1b[1;2r\x1b[3H\x1b[L", "a\nb\nc"},
    {"SU SD", "a\r\nb\r\nc\x1b[S\x1b[2T", "\n\nb"},
    {"scroll region scrolls only its rows", "a\r\nb\r\nc\x1b[1;2r\x1b[2Hx\n", "x\n\nc"},
    {"LF at the bottom below the region does nothing", "\x1b[1;2r\x1b[3Hz\nq", "\n\nzq"},
    {"invalid region leaves the cursor", "ab\x1b[2;1rc\x1b[3;3rd", "abcd"},
    {"valid region homes the cursor", "ab\x1b[1;2rc", "cb"},
    {"RI at the top scrolls down", "a\r\nb\x1b[H\x1bMx", "x\na\nb"},
    {"RI elsewhere moves up", "a\r\nb\x1bMx", "ax\nb"},
    {"IND NEL", "a\x1b" "Db\x1b" "Ec", "a\n b\nc"},
    {"DECSC DECRC", "ab\x1b" "7\r\nxy\x1b" "8c", "abc\nxy"},
    {"CSI s and u", "ab\x1b[s\r\nxy\x1b[uc", "abc\nxy"},
    {"HT to the next stop", "abc\tx", "abc     x"},
    {"HT at the end stays", "0123456789\x1b[10G\tx", "012345678x"},
    {"HTS TBC", "\x1b[3g\x1b[4G\x1bH\r\tx", "   x"},
    {"CHT CBT", "\x1b[Ix\x1b[2Zy", "y       x"},
    {"BS at column 0 stays", "\bx", "x"},
    {"BEL and other C0 bytes change nothing", "a\x07\x01\x7f" "b", "ab"},
    {"REP", "ab\x1b[3b", "abbbb"},
    {"REP wraps", "x\x1b[10b", "xxxxxxxxxx\nx"},
    {"insert mode", "abc\r\x1b[4hxy\x1b[4lz", "xyzbc"},
    {"autowrap off overwrites the last column", "\x1b[?7l0123456789xyz\x1b[?7h", "012345678z"},
    {"DEC line drawing", "\x1b(0lqk\x1b(Bq", "┌─┐q"},
    {"SO SI select G1", "\x1b)0\x0eq\x0fq", "─q"},
    {"the UK set has a pound sign for #", "\x1b(A#a\x1b(B#", "£a#"},
    {"LS2 and LS3 select G2 and G3", "\x1b*0\x1b+A\x1bnq#\x1boq#\x0fq#", "─#q£q#"},
    {"new-line mode returns the carriage on LF", "\x1b[20hab\ncd\x1b[20l\nef", "ab\ncd\n  ef"},
    {"DECALN fills the screen with E and homes the cursor", "ab\x1b[2;3r\x1b[3;3H\x1b#8x",
     "xEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE"},
    {"other ESC # sequences do nothing", "ab\x1b" "7\r\nc\x1b#3\x1b#5d", "ab\ncd"},
    {"reverse screen keeps the text", "\x1b[?5hab\x1b[?5l", "ab"},
    {"UTF-8", "\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80", "é─😀"},
    {"malformed UTF-8 prints U+FFFD", "a\xc3(b\xff", "a\xef\xbf\xbd(b\xef\xbf\xbd"},
    {"a surrogate, an overlong form and a value past U+10FFFF print one U+FFFD each",
     "a\xed\xa0\x80" "b\xe0\x80\x80" "c\xf4\x90\x80\x80" "d", "a\uFFFDb\uFFFDc\uFFFDd"},
    {"truncated UTF-8 before ESC", "\xe2\x94\x1b[Cx", "\xef\xbf\xbd x"},
    {"OSC title ignored (BEL)", "\x1b]0;title\x07x", "x"},
    {"OSC title ignored (ST)", "\x1b]2;title\x1b\\x", "x"},
    {"DCS ignored", "\x1bP1$r0m\x1b\\x", "x"},
    {"a long DCS string is dropped whole", "\x1bPq#0;2;0;0;0" "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\x1b\\x", "x"},
    {"CAN aborts a sequence", "\x1b[3\x18x", "x"},
    {"private SGR is not bold text nor SGR", "\x1b[>4;2mx\x1b[?ux", "xx"},
    {"DECSCUSR ignored", "\x1b[2 qx", "x"},
    {"keypad modes ignored", "\x1b=\x1b>x", "x"},
    {"ESC c clears and homes", "abc\r\ndef\x1b" "cx", "x"},
    {"alternate screen restores the main one",
     "main\x1b[?1049halt\x1b[?1049h2\x1b[?1049l!", "main!"},
    {"leaving without entering does nothing", "ab\x1b[?1049lc", "abc"},
    {"DECSTR keeps the screen", "ab\x1b[!pc", "abc"},
    {"origin mode addresses the region", "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[?6l", "\nx"},
    {"huge parameter saturates", "\x1b[99999999999Cx", "         x"},
    {"parameters past the limit are dropped", "\x1b[2;3" ";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;" "5Hx", "\n  x"},
};

// Feeds each input once per possible cut, so the parser has to carry a half-read escape sequence
// or UTF-8 character from one call to the next. An input of n bytes gives n + 1 runs.
TEST(Grid, EscapeSequencesInEverySplit) {
    for (const Case& c : kScreenCases) {
        SCOPED_TRACE(c.name);
        // Both ends are included: at 0 the first piece is empty, at size() the second one is, so
        // the unsplit input is covered too.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            // Modes, margins and pen would carry over from the previous run, so each cut needs its
            // own terminal.
            auto term = new_terminal(10, 3);
            feed_terminal(*term, c.input.substr(0, cut));
            feed_terminal(*term, c.input.substr(cut));
            const Grid& g = term->terminal.grid;
            // ASSERT rather than EXPECT leaves the test at the first mismatch, since one broken
            // sequence would otherwise fail at many cuts.
            ASSERT_EQ(screen_text(g), c.screen) << "split at " << cut;
            ASSERT_LT(g.cursor_row, g.rows);
            // Holds with a pending wrap as well: after ten characters in ten columns the cursor
            // stays in column 9 until the next character wraps.
            ASSERT_LT(g.cursor_col, g.cols);
        }
    }
}

// One input and the exact bytes the terminal must answer to the program; an empty replies means
// that it must stay silent.
struct ReplyCase {
    const char* name;
    std::string_view input;
    std::string_view replies;
};

// Cursor reports count from 1, and in origin mode from the region's top. With the region at rows 2
// to 3, moving up nine rows reports 1;1 and moving down reports 2;1. The XTVERSION case joins
// QOV_VERSION to its neighbours, so the macro has to be a string literal.
const ReplyCase kReplyCases[] = {
    {"DSR 5", "\x1b[5n", "\x1b[0n"},
    {"DSR 6", "\x1b[3;5H\x1b[6n", "\x1b[3;5R"},
    {"DSR 6 with a pending wrap", "0123456789\x1b[6n", "\x1b[1;10R"},
    {"DA", "\x1b[c", "\x1b[?6c"},
    {"DA with a parameter", "\x1b[0c", "\x1b[?6c"},
    {"secondary DA", "\x1b[>c", "\x1b[>1;10;0c"},
    {"tertiary DA asks nothing", "\x1b[=c", ""},
    {"foreground colour, BEL", "\x1b]10;?\x07", "\x1b]10;rgb:e1e1/e1e1/e1e1\x07"},
    {"background colour, ST", "\x1b]11;?\x1b\\", "\x1b]11;rgb:0c0c/0c0c/0c0c\x1b\\"},
    {"colour setting and titles answer nothing", "\x1b]11;#000000\x07\x1b]0;?\x07\x1b]10;?\x18", ""},
    {"DECRQM of a known private mode", "\x1b[?2004h\x1b[?2004$p\x1b[?25$p", "\x1b[?2004;1$y\x1b[?25;1$y"},
    {"DECRQM of a reset and an unknown mode", "\x1b[?1$p\x1b[?1001$p", "\x1b[?1;2$y\x1b[?1001;0$y"},
    {"DECRQM of ANSI modes", "\x1b[4h\x1b[4$p\x1b[20$p\x1b[20h\x1b[20$p\x1b[3$p",
     "\x1b[4;1$y\x1b[20;2$y\x1b[20;1$y\x1b[3;0$y"},
    {"DECRQM of cursor blinking and reverse screen", "\x1b[?12$p\x1b[?12h\x1b[?12$p\x1b[?5h\x1b[?5$p",
     "\x1b[?12;2$y\x1b[?12;1$y\x1b[?5;1$y"},
    {"DECRQM of the mouse modes", "\x1b[?1002h\x1b[?1006h\x1b[?1000$p\x1b[?1002$p\x1b[?1006$p\x1b[?1015$p\x1b[?1005$p",
     "\x1b[?1000;2$y\x1b[?1002;1$y\x1b[?1006;1$y\x1b[?1015;2$y\x1b[?1005;2$y"},
    {"turning any tracking mode off ends the tracking", "\x1b[?1003h\x1b[?1000l\x1b[?1003$p\x1b[?9$p",
     "\x1b[?1003;2$y\x1b[?9;2$y"},
    {"DECRQSS of the default pen", "\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
    {"DECRQSS of a pen", "\x1b[1;4;31;48;5;200m\x1bP$qm\x1b\\", "\x1bP1$r0;1;4;31;48;5;200m\x1b\\"},
    {"DECRQSS of bright and direct colours", "\x1b[3;7;92;48;2;1;2;3m\x1bP$qm\x1b\\",
     "\x1bP1$r0;3;7;92;48;2;1;2;3m\x1b\\"},
    {"DECRQSS of the cursor style", "\x1bP$q q\x1b\\\x1b[5 q\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\\x1bP1$r5 q\x1b\\"},
    {"DECRQSS of the scroll region", "\x1bP$qr\x1b\\\x1b[2;3r\x1bP$qr\x1b\\", "\x1bP1$r1;3r\x1b\\\x1bP1$r2;3r\x1b\\"},
    {"DECRQSS after DECALN", "\x1b[2;3r\x1b#8\x1bP$qr\x1b\\", "\x1bP1$r1;3r\x1b\\"},
    {"DECRQSS of the protection", "\x1bP$q\"q\x1b\\\x1b[1\"q\x1bP$q\"q\x1b\\",
     "\x1bP1$r0\"q\x1b\\\x1bP1$r1\"q\x1b\\"},
    {"DECSTR ends the protection", "\x1b[1\"q\x1b[!p\x1bP$q\"q\x1b\\", "\x1bP1$r0\"q\x1b\\"},
    {"DECRQSS of something unknown", "\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
    {"a cancelled DECRQSS answers nothing", "\x1bP$qm\x18\x1bP$qm\x1a", ""},
    {"XTVERSION", "\x1b[>q\x1b[>0q\x1b[>1q", "\x1bP>|qov " QOV_VERSION "\x1b\\\x1bP>|qov " QOV_VERSION "\x1b\\"},
    {"CUU stops at the region's top", "\x1b[2;3r\x1b[3;1H\x1b[20A\x1b[6n", "\x1b[2;1R"},
    {"origin mode keeps the cursor in the region", "\x1b[2;3r\x1b[?6h\x1b[9A\x1b[6n\x1b[9B\x1b[9E\x1b[6n",
     "\x1b[1;1R\x1b[2;1R"},
    {"private DA asks nothing", "\x1b[?c", ""},
    {"other DSR", "\x1b[7n", ""},
    {"DEC cursor report", "\x1b[3;5H\x1b[?6n", "\x1b[?3;5R"},
    {"other private reports answer nothing", "\x1b[>6n\x1b[=5n", ""},
    {"two queries in one chunk", "\x1b[5n\x1b[6n", "\x1b[0n\x1b[1;1R"},
};

// Uses the same splitting as the screen cases, but on what feed_terminal returns rather than on
// the screen.
TEST(Grid, RepliesAreReturnedOnce) {
    for (const ReplyCase& c : kReplyCases) {
        SCOPED_TRACE(c.name);
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            auto term = new_terminal(10, 3);
            std::string replies = feed_terminal(*term, c.input.substr(0, cut));
            // Which call returns an answer depends on the cut, as a query is answered once its
            // last byte has arrived. Joining both results makes the expected bytes the same for
            // every cut.
            replies += feed_terminal(*term, c.input.substr(cut));
            EXPECT_EQ(replies, c.replies) << "split at " << cut;
            // An empty feed shows that the replies were handed out by the earlier calls and are
            // not kept to be sent again.
            EXPECT_EQ(feed_terminal(*term, ""), "");
        }
    }
}

// CSI b must leave the screen exactly as printing the characters would.
TEST(Grid, RepeatMatchesPrintingTheCharacters) {
    const std::string_view setups[] = {
        "",                                    // top left
        "abc\x1b[2;4H",                        // mid-row
        "abc\r\ndef\r\nghi\x1b[3;1H",          // bottom row, scrolling the screen
        "abc\r\ndef\r\nghi\x1b[1;2r\x1b[2;5H",  // bottom of a region above the last row
        "abc\r\ndef\x1b[1;2r\x1b[3;3H",          // below the region: rewrites the last row
        "abcdef\x1b[4h\x1b[1;2H\x1b[44m",        // insert mode, coloured pen
        "\x1b[?7labc\x1b[1;5H",                  // autowrap off
    };
    // The counts lie around multiples of the 10 columns and around the 30 cells of the screen,
    // where an error of one in wrapping or scrolling would show. 65535, the largest 16-bit number,
    // scrolls the screen many times over.
    const std::size_t counts[] = {1, 2, 9, 10, 11, 19, 20, 21, 29, 30, 31, 65535};
    for (std::string_view setup : setups) {
        for (std::size_t count : counts) {
            SCOPED_TRACE(::testing::Message() << '"' << setup << "\" then " << count << " repeats");
            auto repeated = new_terminal(10, 3);
            auto printed = new_terminal(10, 3);
            // The x is printed once before the repeat, so count repeats leave count + 1
            // characters: with count 3 both terminals get xxxx.
            feed_terminal(*repeated, std::string(setup) + "x\x1b[" + std::to_string(count) + 'b');
            feed_terminal(*printed, std::string(setup) + std::string(count + 1, 'x'));
            const Grid& r = repeated->terminal.grid;
            const Grid& p = printed->terminal.grid;
            ASSERT_EQ(screen_text(r), screen_text(p));
            // Compares whole cells because screen_text holds no colours; the setup with the blue
            // background relies on this. Wrapping the comparison in ASSERT_TRUE prints the short
            // message instead of every cell.
            ASSERT_TRUE(r.cells == p.cells) << "colours differ";
            ASSERT_EQ(r.cursor_row, p.cursor_row);
            ASSERT_EQ(r.cursor_col, p.cursor_col);
            // The cursor is in column 9 both before and after the last column is filled, so only
            // this flag tells whether the next character wraps.
            ASSERT_EQ(r.wrap_pending, p.wrap_pending);
        }
    }
}

// Pins down how a colour is packed into one word: 0 is the default colour, 1 to 256 are palette
// entries 0 to 255 plus one, and a direct colour has the top bit set above its red, green and blue
// bytes.
TEST(Grid, PenColourWords) {
    auto term = new_terminal(10, 3);
    // A reference into the terminal, so each check below sees the state after the feed before it.
    const Grid& g = term->terminal.grid;
    // Palette index 300 is limited to 255, which is stored as 256.
    feed_terminal(*term, "\x1b[38;5;300m");
    EXPECT_EQ(g.pen.fg, 256u);
    feed_terminal(*term, "\x1b[38;2;1;2;3m");
    EXPECT_EQ(g.pen.fg, 0x80010203u);
    // The colon form has an empty field between the 2 and the red value; it must be skipped and
    // not read as red. The 4, 5 and 6 then give 0x80040506.
    feed_terminal(*term, "\x1b[48:2::4:5:6m");
    EXPECT_EQ(g.pen.bg, 0x80040506u);
    feed_terminal(*term, "\x1b[48:5:7m");
    EXPECT_EQ(g.pen.bg, 8u);
    // The parameters apply from left to right, so 97 replaces the red set by 31. Bright white is
    // entry 15, stored as 16, and the bright blue background of 104 is entry 12, stored as 13.
    feed_terminal(*term, "\x1b[31;1;97;104m");
    EXPECT_EQ(g.pen.fg, 16u);
    EXPECT_EQ(g.pen.bg, 13u);
    EXPECT_TRUE(g.pen.bold);
    feed_terminal(*term, "\x1b[4:1m");  // a curly underline's sub-parameter is not bold
    // 22 ends bold and 39 returns the foreground to the default, while the background 13 stays for
    // the x printed below.
    feed_terminal(*term, "\x1b[22;39m");
    EXPECT_FALSE(g.pen.bold);
    EXPECT_EQ(g.pen.fg, 0u);
    feed_terminal(*term, "\x1b[38;7m\x1b[38m");  // 38 without 2 or 5 uses up only itself
    EXPECT_TRUE(g.pen.inverse);
    // The x is printed before the reset, so its cell must keep the inverse flag and background 13
    // although the pen loses both.
    feed_terminal(*term, "x\x1b[m");
    EXPECT_EQ(g.pen.bg, 0u);
    EXPECT_FALSE(g.pen.inverse);
    const Cell& x = g.cells[0];
    EXPECT_EQ(x.ch, U'x');
    EXPECT_EQ(x.bg, 13u);
    EXPECT_TRUE(x.inverse);
}

TEST(Grid, UnderlineIsKeptInTheCells) {
    auto term = new_terminal(10, 3);
    // 4 and 21 turn underlining on and 24 turns it off. The sub-parameter decides for the colon
    // forms: 4:0 ends the underline and 4:3 starts a curly one. So b, d and f are underlined, and
    // the final 0 clears it for g.
    feed_terminal(*term, "a\x1b[4mb\x1b[24mc\x1b[21md\x1b[4:0me\x1b[4:3mf\x1b[0mg");
    const Grid& g = term->terminal.grid;
    std::string underlined;
    // The seven letters fit in the first row of ten columns, so the cell index is the column.
    for (std::size_t c = 0; c < 7; ++c)
        if (g.cells[c].underline) underlined += static_cast<char>(g.cells[c].ch);
    EXPECT_EQ(underlined, "bdf");
}

TEST(Grid, EraseUsesThePenBackground) {
    auto term = new_terminal(10, 3);
    const Grid& g = term->terminal.grid;
    // 44 selects palette entry 4, stored as 5, and the erased cells take it although nothing is
    // printed with it.
    feed_terminal(*term, "abc\x1b[44m\x1b[2K");
    EXPECT_EQ(g.cells[0].bg, 5u);
    feed_terminal(*term, "\x1b" "c");  // ESC c keeps the pen's background in every cell
    for (const Cell& c : g.cells) ASSERT_EQ(c.bg, 5u);
    // The pen itself is back at the default, so the cells were filled with the background from
    // before the reset.
    EXPECT_EQ(g.pen.bg, 0u);
}

// These flags are what the code around the grid reads to draw the cursor and to encode keys,
// pastes and mouse events; the screen text does not show them.
TEST(Grid, ModesForTheHolder) {
    auto term = new_terminal(10, 3);
    const Grid& g = term->terminal.grid;
    // One sequence may carry several modes, and each parameter has to take effect.
    feed_terminal(*term, "\x1b[?1;25;2004l");
    EXPECT_FALSE(g.cursor_visible);
    feed_terminal(*term, "\x1b[?1;2004h\x1b[?25h");
    EXPECT_TRUE(g.app_cursor_keys);
    EXPECT_TRUE(g.bracketed_paste);
    EXPECT_TRUE(g.cursor_visible);
    feed_terminal(*term, "\x1b[1;2004l");  // without '?' nothing changes
    EXPECT_TRUE(g.bracketed_paste);
    // New-line mode is an ANSI mode and therefore set without the question mark, in a sequence of
    // its own.
    feed_terminal(*term, "\x1b[?5;1002;1006h\x1b[20h");
    EXPECT_TRUE(g.reverse_screen);
    EXPECT_TRUE(g.new_line_mode);
    EXPECT_EQ(g.mouse_tracking, MouseTracking::ButtonEvent);
    EXPECT_EQ(g.mouse_encoding, MouseEncoding::Sgr);
    feed_terminal(*term, "\x1b[?1015l");  // another encoding's reset keeps this one
    EXPECT_EQ(g.mouse_encoding, MouseEncoding::Sgr);
    // Resetting the encoding that is in use returns to the default one, unlike the reset of 1015
    // above.
    feed_terminal(*term, "\x1b[?5;1002;1006l");
    EXPECT_FALSE(g.reverse_screen);
    EXPECT_EQ(g.mouse_tracking, MouseTracking::Off);
    EXPECT_EQ(g.mouse_encoding, MouseEncoding::Default);
}

TEST(Grid, NewTerminalRaisesTinySizes) {
    // Each side is raised on its own: 0 columns and 1 row both become 2, which gives four cells.
    auto term = new_terminal(0, 1);
    const Grid& g = term->terminal.grid;
    EXPECT_EQ(g.cols, 2);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.cells.size(), 4u);
    // The bottom margin is an inclusive index counted from 0, so it is one less than the number of
    // rows.
    EXPECT_EQ(g.scroll_bottom, 1);

    Terminal plain;  // a default Terminal is a usable 2 × 2 screen too
    // The local terminal is visible to this test alone, so the variant that takes no lock will do.
    // In two columns, ab fills the top row and c wraps below it; the line feed then scrolls ab
    // away and de fills the bottom row.
    EXPECT_EQ(feed_terminal_locked(plain, "abc\r\nde\x1b[5n"), "\x1b[0n");
    EXPECT_EQ(screen_text(plain.grid), "c\nde");
}

TEST(Grid, ResizeKeepsTheLeftAndTheCursorsRowAndResetsTheRegion) {
    auto term = new_terminal(10, 3);
    Grid& g = term->terminal.grid;
    // Sets margins on the first two rows and leaves the cursor on the last row in column 7,
    // counted from 0, so that the resizes below have to move both.
    feed_terminal(*term, "0123456789\r\nabcdefghij\r\nxyz\x1b[1;2r\x1b[3;8H");
    grid_resize(g, 10, 3);  // same size: nothing changes
    // A reset region would end at row 2, so the 1 shows that the margins were left alone.
    EXPECT_EQ(g.scroll_bottom, 1);
    // The cursor's row 2 does not fit in two rows, so one row leaves at the top and the cursor
    // moves to row 1. Its column 7 is limited to 3, the new last column.
    grid_resize(g, 4, 2);
    EXPECT_EQ(screen_text(g), "abcd\nxyz") << "the cursor's row stays, the top scrolls away";
    EXPECT_EQ(g.cells.size(), 8u);
    EXPECT_EQ(g.scroll_top, 0);
    EXPECT_EQ(g.scroll_bottom, 1);
    EXPECT_EQ(g.cursor_row, 1);
    EXPECT_EQ(g.cursor_col, 3);
    grid_resize(g, 12, 4);
    // The text cut off at four columns does not come back when the screen grows again.
    EXPECT_EQ(screen_text(g), "abcd\nxyz");
    // From column 0 the first tab goes to column 8 and the second stops at column 11, the last
    // one, where the X is printed.
    feed_terminal(*term, "\x1b[1;1H\t\tX");  // tab stops exist in the new columns
    EXPECT_EQ(screen_text(g), "abcd       X\nxyz");
    EXPECT_EQ(g.cursor_col, 11);
    // The cursor is on row 0 and fits in the smaller screen, so the two rows are taken from the
    // bottom.
    grid_resize(g, 12, 2);
    EXPECT_EQ(screen_text(g), "abcd       X\nxyz") << "with the cursor on top, the top rows stay";
}

// A pane made shorter while output streams keeps its latest lines, as
// xterm does: the rows above the cursor's go, not the newest ones.
TEST(Grid, ShrinkingUnderTheCursorKeepsTheNewestLines) {
    auto term = new_terminal(10, 25);
    std::string lines;
    // The line feeds stand only between lines, so 25 lines fill the 25 rows exactly and nothing
    // scrolls before the resize.
    for (int i = 1; i <= 25; ++i) lines += (i > 1 ? "\r\nL" : "L") + std::to_string(i);
    // Saves the cursor at row 19, column 2, counted from 0, then moves to the last row. The
    // literal is split before the 7 because a hex escape would otherwise take that digit in.
    feed_terminal(*term, lines + "\x1b[20;3H\x1b" "7\x1b[25;4H");
    // Five rows have to go for the cursor's row to fit, so L1 to L5 leave at the top and L6
    // becomes the first row.
    grid_resize(term->terminal.grid, 10, 20);
    feed_terminal(*term, "\r\n$ ");
    std::string expected;
    // The line feed before the prompt scrolls L6 away as well. L7 to L25 are 19 rows, and the
    // prompt is the twentieth, without its trailing blank.
    for (int i = 7; i <= 25; ++i) expected += "L" + std::to_string(i) + "\n";
    EXPECT_EQ(screen_text(term->terminal.grid), expected + "$");
    feed_terminal(*term, "\x1b" "8");
    // Row 19 less the five removed rows is 14. The later scroll by the line feed does not move the
    // saved position.
    EXPECT_EQ(term->terminal.grid.cursor_row, 14) << "the saved cursor moved up with its row";
    EXPECT_EQ(term->terminal.grid.cursor_col, 2);
}

TEST(Grid, AlternateScreenSurvivesResize) {
    auto term = new_terminal(10, 3);
    Grid& g = term->terminal.grid;
    feed_terminal(*term, "main text\r\nline 2\x1b[?1049h");
    feed_terminal(*term, "\x1b[?1049h");  // a second switch keeps the first saved screen
    // Entering the alternate screen homes the cursor, so this lands at the top left and not after
    // the main text.
    feed_terminal(*term, "alt");
    // The saved main screen is resized along with the visible one; otherwise its cells would not
    // fit the grid on return.
    grid_resize(g, 6, 2);
    EXPECT_EQ(screen_text(g), "alt");
    feed_terminal(*term, "\x1b[?1049l");
    EXPECT_EQ(screen_text(g), "main t\nline 2");
    EXPECT_EQ(g.cursor_row, 1);
    // The saved column 6 lies outside the six new columns and is limited to 5.
    EXPECT_EQ(g.cursor_col, 5);
    // Leaving empties the saved screen, so that the next switch saves the main screen afresh.
    EXPECT_FALSE(g.saved_screen.has_value());
}

// What a full-screen program showed last, however its output was split:
// its parting line feed on the bottom row (as vi sends before leaving) does
// not scroll the first line away, and a scroll followed by drawing does.
TEST(Grid, TheLastAlternateScreenIsTheOneShown) {
    // In the first case the line feed on the bottom row scrolls top away, but nothing is drawn
    // afterwards, so the text from before the scroll counts. In the third, new is drawn after the
    // scroll, and in the last the erase counts as drawing and leaves an empty text.
    const Case cases[] = {
        {"parting line feed", "\x1b[?1049htop\x1b[2;1Hmid\x1b[3;1Hstatus\r\r\n\x1b[?1049l", "top\nmid\nstatus"},
        {"no parting line feed", "\x1b[?1049htop\x1b[3;1Hstatus\x1b[?1049l", "top\n\nstatus"},
        {"scrolled and drawn again", "\x1b[?1049htop\x1b[3;1Hlast\r\nnew\x1b[?1049l", "\nlast\nnew"},
        {"cleared after the scroll", "\x1b[?1049htop\x1b[3;1H\r\n\x1b[2J\x1b[3;1H\x1b[?1049l", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            auto term = new_terminal(10, 3);
            // Gives the main screen some text, so that a mix-up of the two screens would show in
            // the checks below.
            feed_terminal(*term, "shell$ ");
            feed_terminal(*term, c.input.substr(0, cut));
            feed_terminal(*term, c.input.substr(cut));
            const Grid& g = term->terminal.grid;
            // Read after the program has left the alternate screen, so the text must have been
            // kept when the main screen came back.
            ASSERT_EQ(g.last_alternate_text, c.screen) << "split at " << cut;
            // The main screen returns unchanged; screen_text drops the blank after the prompt.
            ASSERT_EQ(screen_text(g), "shell$");
        }
    }
}

} // namespace
} // namespace qov::shell

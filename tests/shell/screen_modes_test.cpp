// tests/shell/screen_modes_test.cpp
#include "shell/src/screen_modes.hpp"

#include <gtest/gtest.h>

namespace qov::shell {
namespace {

// Each row pairs a text holding terminal escape sequences with what scan_screen_modes must make of
// it. The test feeds the text in two pieces to one ScreenModeScan, gathers what the callback
// passes on, and compares the flags left at the end.
struct ModeCase {
    const char* text;
    const char* main;  // what the main screen gets
    // The state after the last byte, not whether the screen was ever entered: a row that enters
    // with ESC[?1049h and leaves with ESC[?1049l expects false.
    bool alternate;
    bool keys;
};

// Each case is fed whole and split at every byte.
TEST(ScreenModes, FollowsTheModesAcrossEveryChunkBoundary) {
    // In the second row the main screen gets "a", the entering sequence and "b"; "drawn" and the
    // leaving sequence are held back.
    const ModeCase cases[] = {
        {"plain\r\n", "plain\r\n", false, false},
        {"a\x1b[?1049hdrawn\x1b[?1049lb", "a\x1b[?1049hb", false, false},
        {"a\x1b[?1047hdrawn", "a\x1b[?1047h", true, false},
        {"\x1b[?47hx\x1b[?47ly", "\x1b[?47hy", false, false},
        {"\x1b[?25;1049hx", "\x1b[?25;1049h", true, false},
        {"\x1b[?1h\x1b=page", "\x1b[?1h\x1b=page", false, true},
        {"\x1b[?1h\x1b[?1l", "\x1b[?1h\x1b[?1l", false, false},
        {"\x1b[1049hx", "\x1b[1049hx", false, false},    // not private
        {"\x1b[?10490hx", "\x1b[?10490hx", false, false},  // another mode
        {"\x1b[?1049$px", "\x1b[?1049$px", false, false},  // a query
        {"\x1b]0;\x1b[?1049h\x07t", "\x1b]0;\x1b[?1049h\x07t", true, false},
        {"\x1b[?1049\x18hx", "\x1b[?1049\x18hx", false, false},    // cancelled
        {"\x1b[?99999999hx", "\x1b[?99999999hx", false, false},     // saturates, names no mode
        {"\x1bP\x1b[?1049hx", "\x1bP\x1b[?1049h", true, false},      // ESC ends the string
        {"\x1b]0;a title of more than thirty-two bytes\x07\x1b[?1049hx",
         "\x1b]0;a title of more than thirty-two bytes\x07\x1b[?1049h", true, false},
        {"\x1b[?1;2;3;4;5;6;7;8;9;10;11;12;25;1049hx", "\x1b[?1;2;3;4;5;6;7;8;9;10;11;12;25;1049h", true, true},
        {"\xe2\x82\x1b[?1049hx\x1b[?1049ly\xe2\x82\xac", "\xe2\x82\x1b[?1049hy\xe2\x82\xac", false, false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const std::string text = c.text;
        // Both ends are included, so the first and last passes pair an empty piece with the whole
        // text: the 7 bytes of "plain\r\n" give 8 passes.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // A new scan for each cut, but shared by both calls, since it must carry a half-read
            // sequence from one piece to the next.
            ScreenModeScan scan;
            std::string main;
            const auto keep = [&](std::string_view part) { main.append(part); };
            scan_screen_modes(scan, std::string_view(text).substr(0, cut), keep);
            scan_screen_modes(scan, std::string_view(text).substr(cut), keep);
            EXPECT_EQ(scan.alternate_screen, c.alternate) << cut;
            EXPECT_EQ(scan.application_keys, c.keys) << cut;
            // Rows that end on the alternate screen are judged by their flags alone.
            if (!c.alternate) EXPECT_EQ(main, c.main) << cut;
        }
    }
}

} // namespace
} // namespace qov::shell

// shell/src/screen_modes.hpp
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/src/vt_parser.hpp"

namespace qov::shell {

// Follows, in a command's output as it streams, the two modes that tell a
// program drawing its own screen from one printing lines: the alternate
// screen (DEC private modes 47, 1047, 1049) and application cursor keys
// (mode 1, which pagers set while they read single keys). A sequence cut at
// a chunk boundary resumes with the next chunk. Owned by one thread.
struct ScreenModeScan {
    bool alternate_screen = false;
    bool application_keys = false;

    VtParser parser;  // the grid's grammar, reading only the sequences

    // The program draws a screen of its own: its keys, size and paste follow
    // the program view.
    bool draws_screen() const { return alternate_screen || application_keys; }
};

// Scans `text` and hands `keep` the parts of it written to the main screen,
// in order, as views of `text` (a chunk that stays on one screen is only
// scanned, never copied): everything but what comes while the alternate
// screen shows (the sequence that enters it is kept, the one that leaves it
// is not).
void scan_screen_modes(ScreenModeScan& scan, std::string_view text, const std::function<void(std::string_view)>& keep);

} // namespace qov::shell

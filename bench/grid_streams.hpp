// bench/grid_streams.hpp
// The byte streams the emulator benches feed: generated ones shaped like
// common output, and program output recorded at 120 × 40.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/lcg.hpp"

namespace qov::bench {

inline constexpr std::size_t kGridStreamBytes = 4u << 20;
// The generated full-screen streams address an 80 × 24 screen.
inline constexpr int kStreamCols = 80;
inline constexpr int kStreamRows = 24;

inline std::string word(Lcg& rng) {
    std::string w;
    for (std::uint32_t i = 0, n = 1 + rng.next(9); i < n; ++i) w.push_back(static_cast<char>('a' + rng.next(26)));
    return w;
}

inline std::string number(Lcg& rng, std::uint32_t below) { return std::to_string(rng.next(below)); }

// Lines of words, like compiler output or a log.
inline std::string plain_stream() {
    Lcg rng;
    std::string out;
    while (out.size() < kGridStreamBytes) {
        std::size_t line = 0;
        for (std::uint32_t n = rng.next(70); line < n;) {
            std::string w = word(rng) + ' ';
            line += w.size();
            out += w;
        }
        out += "\r\n";
    }
    return out;
}

// Every word in its own colour: basic, 256-colour and direct, bold on and off.
inline std::string sgr_stream() {
    Lcg rng;
    std::string out;
    while (out.size() < kGridStreamBytes) {
        switch (rng.next(4)) {
        case 0: out += "\x1b[" + std::to_string(30 + rng.next(8)) + "m"; break;
        case 1: out += "\x1b[1;38;5;" + std::to_string(rng.next(256)) + "m"; break;
        case 2:
            out += "\x1b[38;2;" + std::to_string(rng.next(256)) + ';' + std::to_string(rng.next(256)) + ';' +
                   std::to_string(rng.next(256)) + ";48;5;" + std::to_string(rng.next(256)) + "m";
            break;
        default: out += "\x1b[0m"; break;
        }
        out += word(rng) + ' ';
        if (rng.next(10) == 0) out += "\x1b[m\r\n";
    }
    return out;
}

// A full-screen program redrawing: cursor moves, short texts, line erases,
// scroll regions with inserted and deleted lines.
inline std::string cursor_stream() {
    Lcg rng;
    std::string out;
    while (out.size() < kGridStreamBytes) {
        switch (rng.next(6)) {
        case 0:
        case 1:
            out += "\x1b[" + std::to_string(1 + rng.next(kStreamRows)) + ';' + std::to_string(1 + rng.next(kStreamCols)) +
                   'H';
            out += word(rng);
            break;
        case 2: out += "\x1b[K" + word(rng); break;
        case 3: out += "\x1b[" + std::to_string(1 + rng.next(5)) + "A\x1b[" + std::to_string(1 + rng.next(9)) + 'C'; break;
        case 4: out += "\x1b[2;20r\x1b[5H\x1b[2L\x1b[3M\x1b[r"; break;
        default: out += "\x1b[3X\x1b[2P\x1b[4@" + word(rng); break;
        }
    }
    return out;
}

// What a process monitor sends: every row redrawn each refresh, each field
// addressed by CUP or CHA in its own colours, meters, erases to the end of
// the row, and the list scrolling inside a scroll region.
inline std::string monitor_stream() {
    Lcg rng;
    std::string out = "\x1b[?1049h\x1b[?25l";
    while (out.size() < kGridStreamBytes) {
        for (int row = 1; row <= kStreamRows; ++row) {
            out += "\x1b[" + std::to_string(row) + ";1H";
            if (row <= 4) {  // meters
                out += "\x1b[1m\x1b[36m" + std::to_string(row - 1) + "\x1b[39m\x1b(B\x1b[m\x1b[1m[";
                const std::uint32_t bars = rng.next(30);
                out += "\x1b[32m" + std::string(bars, '|') + "\x1b[31m" + std::string(rng.next(10), '|');
                out += "\x1b[" + std::to_string(40) + "G\x1b[90m" + number(rng, 100) + '.' + number(rng, 10) + "%\x1b[39m]";
                out += "\x1b(B\x1b[m\x1b[K";
                continue;
            }
            out += number(rng, 99999) + "\x1b[7G\x1b[36m" + number(rng, 20) + "\x1b[39m\x1b(B\x1b[m ";
            for (int field = 0; field < 4; ++field) {
                out += "\x1b[" + std::to_string(12 + 8 * field) + 'G';
                out += (rng.next(3) == 0 ? "\x1b[36m" : "\x1b[0;1m\x1b[90m") + number(rng, 9999) + "\x1b[39m\x1b(B\x1b[m";
            }
            out += "\x1b[50G" + word(rng) + '/' + word(rng) + ' ' + word(rng) + "\x1b[K";
        }
        if (rng.next(3) == 0) out += "\x1b[6;" + std::to_string(kStreamRows) + "r\x1b[" + number(rng, 3) + "S\x1b[r";
    }
    return out;
}

// A log scrolling under a fixed status line, as build tools and pagers
// draw: coloured lines fed at the bottom of a scroll region, the status row
// rewritten between saved and restored cursors, now and then a reverse
// index scrolling back.
inline std::string region_scroll_stream() {
    Lcg rng;
    std::string out = "\x1b[1;" + std::to_string(kStreamRows - 1) + "r\x1b[" + std::to_string(kStreamRows - 1) + ";1H";
    while (out.size() < kGridStreamBytes) {
        out += "\x1b[3" + number(rng, 8) + 'm' + word(rng) + "\x1b[m";
        for (std::uint32_t w = 0, n = 2 + rng.next(8); w < n; ++w) out += ' ' + word(rng);
        out += "\r\n";
        if (rng.next(8) == 0) {
            out += "\x1b" "7\x1b[" + std::to_string(kStreamRows) + ";1H\x1b[7m " + number(rng, 1000) + " files \x1b[K\x1b[m\x1b" "8";
        }
        if (rng.next(40) == 0) out += "\x1b[1;1H\x1bM\x1b[" + std::to_string(kStreamRows - 1) + ";1H";
    }
    return out;
}

// Lines of words built from `alphabet` characters (UTF-8 each), like a log.
inline std::string stream_of(const std::vector<std::string>& alphabet) {
    Lcg rng;
    std::string out;
    while (out.size() < kGridStreamBytes) {
        for (std::uint32_t w = 0, words = 2 + rng.next(8); w < words; ++w) {
            for (std::uint32_t i = 0, n = 1 + rng.next(6); i < n; ++i) out += alphabet[rng.next(alphabet.size())];
            out += ' ';
        }
        out += "\r\n";
    }
    return out;
}

inline std::vector<std::string> letters() {
    std::vector<std::string> a;
    for (char c = 'a'; c <= 'z'; ++c) a.emplace_back(1, c);
    return a;
}
inline std::vector<std::string> cjk() { return {"中", "文", "字", "日", "本", "語", "の", "こ", "ん", "に", "한", "국", "。"}; }
inline std::vector<std::string> emoji() { return {"😀", "🎉", "✅", "🚀", "👍🏽", "❤️", "🔥", "e\u0301", "a"}; }

// An editor working on Chinese and Japanese text with accents: lines
// redrawn with their numbers, the cursor moved across wide cells, wide
// characters inserted (ICH) and deleted (DCH), marks joined on.
inline std::string cjk_editing_stream() {
    Lcg rng;
    const std::vector<std::string> text = cjk();
    const std::vector<std::string> marked = {"か\u3099", "は\u309a", "e\u0301", "n\u0303"};
    auto line = [&] {
        std::string out;
        for (std::uint32_t i = 0, n = 10 + rng.next(25); i < n; ++i)
            out += rng.next(8) == 0 ? marked[rng.next(marked.size())] : text[rng.next(text.size())];
        return out;
    };
    std::string out = "\x1b[?1049h";
    while (out.size() < kGridStreamBytes) {
        const std::string row = std::to_string(1 + rng.next(23));
        switch (rng.next(4)) {
        case 0:  // redraw a line
            out += "\x1b[" + row + ";1H\x1b[38;5;130m" + std::to_string(rng.next(400)) + " \x1b[m" + line() + "\x1b[K";
            break;
        case 1:  // insert before the cursor's wide cell
            out += "\x1b[" + row + ';' + std::to_string(5 + 2 * rng.next(30)) + "H\x1b[4@" + text[rng.next(text.size())] +
                   text[rng.next(text.size())];
            break;
        case 2:  // delete wide characters
            out += "\x1b[" + row + ';' + std::to_string(5 + 2 * rng.next(30)) + "H\x1b[" + std::to_string(2 + 2 * rng.next(3)) +
                   'P';
            break;
        default:  // walk across wide cells and overwrite one
            out += "\x1b[" + row + ";5H";
            for (std::uint32_t i = 0, n = rng.next(10); i < n; ++i) out += "\x1b[2C";
            out += "\x1b[7m" + text[rng.next(text.size())] + "\x1b[27m\x1b[2D";
            break;
        }
    }
    return out;
}

// A recording of tests/shell/fixtures/grid (folder `fixtures`), repeated to
// the size of the generated streams.
inline std::string recorded(const std::filesystem::path& fixtures, const char* file) {
    std::ifstream in(fixtures / file, std::ios::binary);
    const std::string once{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (once.empty()) throw std::runtime_error(std::string("no recording ") + file);
    std::string out;
    while (out.size() < kGridStreamBytes) out += once;
    return out;
}

} // namespace qov::bench

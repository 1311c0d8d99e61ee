// tests/shell/grid_chunks_test.cpp
// Text, wide characters and control sequences take quicker paths when they
// arrive whole in one chunk than when they arrive a byte at a time. Real
// recordings (htop, vim editing Chinese, Japanese and Korean text with
// combining marks; see fixtures/grid/record_stream.py) must leave the same
// screen either way, wherever the chunks are cut.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/src/grid.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::shell {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "grid";

// Everything a later byte or the painter can see: each cell's text and
// attributes, both screens, the cursor, the pen, the modes and the replies.
std::string state_of(const Terminal& term, const std::string& replies) {
    const Grid& g = term.grid;
    std::string out = replies + '\n';
    auto add_cells = [&](const std::vector<Cell>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            append_cell_text(g, c, out);
            out += '{' + std::to_string(c.fg) + ',' + std::to_string(c.bg) + ',' +
                   std::to_string(c.bold | c.inverse << 1 | c.underline << 2 | c.italic << 3 | c.wraps << 4) + '}';
            if ((i + 1) % g.cols == 0) out += '\n';
        }
    };
    add_cells(g.cells);
    if (g.saved_screen) add_cells(g.saved_screen->cells);
    for (const int value : {int(g.cursor_row), int(g.cursor_col), int(g.wrap_pending), int(g.scroll_top),
                            int(g.scroll_bottom), int(g.pen.fg), int(g.pen.bg), int(g.pen.bold), int(g.insert_mode),
                            int(g.autowrap), int(g.active_charset), int(g.last_printed >= kClusterBase)})
        out += std::to_string(value) + ' ';
    return out;
}

std::string fed_in_pieces(std::string_view bytes, std::size_t piece, std::uint16_t cols, std::uint16_t rows) {
    auto term = new_terminal(cols, rows);
    std::string replies;
    for (std::size_t at = 0; at < bytes.size(); at += piece) replies += feed_terminal(*term, bytes.substr(at, piece));
    return state_of(term->terminal, replies);
}

std::string fed_cut_at(std::string_view bytes, std::size_t cut, std::uint16_t cols, std::uint16_t rows) {
    auto term = new_terminal(cols, rows);
    std::string replies = feed_terminal(*term, bytes.substr(0, cut));
    replies += feed_terminal(*term, bytes.substr(cut));
    return state_of(term->terminal, replies);
}

struct Recording {
    const char* file;
    std::uint16_t cols, rows;
};

const Recording kRecordings[] = {
    {"htop_120x40.bin", 120, 40},
    {"vim_cjk_120x40.bin", 120, 40},
    // The same bytes on a narrower screen: wide characters meet the row's end.
    {"vim_cjk_120x40.bin", 41, 12},
    {"htop_120x40.bin", 80, 24},
};

TEST(GridChunks, WholeRecordingsLeaveTheScreenOfOneByteAtATime) {
    for (const Recording& r : kRecordings) {
        const std::string bytes = test::read_file(kFixtures / r.file);
        ASSERT_GT(bytes.size(), 100000u) << r.file;
        const std::string bytewise = fed_in_pieces(bytes, 1, r.cols, r.rows);
        EXPECT_EQ(fed_in_pieces(bytes, 4096, r.cols, r.rows), bytewise) << r.file << ' ' << r.cols << 'x' << r.rows;
        EXPECT_EQ(fed_in_pieces(bytes, 1021, r.cols, r.rows), bytewise) << r.file << ' ' << r.cols << 'x' << r.rows;
    }
}

struct Sample {
    const char* name;
    const char* file;
    std::string_view near;  // the sample starts a little before its first occurrence
    std::size_t from;       // searched from this offset
    std::uint16_t cols, rows;
};

const Sample kSamples[] = {
    {"htop's first screen", "htop_120x40.bin", "\x1b[?1049h", 0, 120, 40},
    {"htop's colours and moves", "htop_120x40.bin", "\x1b[24d", 20000, 120, 40},
    {"htop scrolling its list", "htop_120x40.bin", "\x1b[2S", 0, 120, 40},
    {"vim's first screen", "vim_cjk_120x40.bin", "\x1b[?1049h", 0, 120, 40},
    {"vim redrawing wide text", "vim_cjk_120x40.bin", "\xe3\x80\x82", 200000, 120, 40},
    {"vim redrawing combining marks", "vim_cjk_120x40.bin", "\xcc\x81", 150000, 120, 40},
    {"vim's wide text on a narrow screen", "vim_cjk_120x40.bin", "\xe3\x81\x8b\xe3\x82\x99", 100000, 23, 8},
};

constexpr std::size_t kSampleBytes = 1200;

TEST(GridChunks, SamplesCutAtEveryByteLeaveTheScreenOfOneByteAtATime) {
    for (const Sample& s : kSamples) {
        const std::string bytes = test::read_file(kFixtures / s.file);
        const std::size_t found = bytes.find(s.near, s.from);
        ASSERT_NE(found, std::string::npos) << s.name;
        const std::string_view sample = std::string_view(bytes).substr(found > 200 ? found - 200 : 0, kSampleBytes);
        const std::string bytewise = fed_in_pieces(sample, 1, s.cols, s.rows);
        for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
            ASSERT_EQ(fed_cut_at(sample, cut, s.cols, s.rows), bytewise) << s.name << ", cut at " << cut;
        }
    }
}

// What the recordings hold little of: text that a pen change, a charset,
// insert mode or a malformed byte interrupts, wide characters at the row's
// end, marks on a wide character, and all of it under a scroll region.
TEST(GridChunks, EditsOfWideTextCutAtEveryByte) {
    const std::string edits =
        "\x1b[2;5r\x1b[4;1H中文字abc日本語\x1b[31m한국어\x1b[1;38;5;200mか\xe3\x82\x99" "e\xcc\x81\r\n"
        "\x1b[4;3H\x1b[2@\x1b[4;7H\x1b[3P\x1b[4h漢a\x1b[4l\x1b[5;9H\x1b[K\x1b[1K\x1b[3X"
        "0123456789中\xff文\xe4\xb8字\x1b(0lqk\x1b(B\x0e\x0f\x1b[?7l端末端末端末端末\x1b[?7h"
        "\x1b[9;1H\xf0\x9f\x98\x80\xef\xb8\x8f\xe2\x9c\x85" "ab\x1b[5b\x1b[2;4H\x1b[2L\x1b[1M\x1b" "M\x1b" "D"
        "\x1b[3;9H文\x1b[D\x1b[D字\x1b[6n\x1b[48;2;1;2;3m\x1b[H終";
    for (const auto& [cols, rows] : {std::pair<std::uint16_t, std::uint16_t>{10, 9}, {11, 9}, {80, 24}}) {
        const std::string bytewise = fed_in_pieces(edits, 1, cols, rows);
        for (std::size_t cut = 0; cut <= edits.size(); ++cut) {
            ASSERT_EQ(fed_cut_at(edits, cut, cols, rows), bytewise) << cols << 'x' << rows << ", cut at " << cut;
        }
    }
}

} // namespace
} // namespace qov::shell

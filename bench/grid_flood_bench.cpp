// bench/grid_flood_bench.cpp
// Cost of hostile output: short sequences that each ask for a lot of work
// (repeat, scroll, erase, insert and delete by 65535, scrolling inside
// margins, screen switches), fed in the reader's chunk size. The
// "s_per_MB" column is the figure to keep low at every screen size.
// QOV_FLOOD_BYTES sets the stream size (default 1 MB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "shell/src/grid.hpp"

namespace {

constexpr std::size_t kChunk = 4096;

// One kind of stream: the prefix puts the terminal in the state that makes the unit costly, then
// the unit repeats to the wanted size.
struct Flood {
    const char* name;
    std::string (*prefix)(int cols, int rows);  // once, before the repeated unit
    std::string_view unit;
};

std::string nothing(int, int) { return {}; }
// Margins from row 2 to the last but one, with the cursor on the lower margin: at 24 rows "2;23r"
// and "23;1H". Every line feed then scrolls the region.
std::string margins_at_bottom(int, int rows) {
    return "\x1b[2;" + std::to_string(rows - 1) + "r\x1b[" + std::to_string(rows - 1) + ";1H";
}
// The same margins with the cursor on the upper one, where each reverse index scrolls the region
// down.
std::string margins_at_top(int, int rows) { return "\x1b[2;" + std::to_string(rows - 1) + "r\x1b[2;1H"; }
// With no margins set, a line feed on the last row scrolls the whole screen.
std::string bottom_row(int, int rows) { return "\x1b[" + std::to_string(rows) + ";1H"; }
std::string insert_mode(int, int) { return "\x1b[4h"; }
std::string no_tab_stops(int, int) { return "\x1b[3g"; }
// Leaves cells on both sides and rows above and below for the erases to work on: 80 × 24 gives row
// 12, column 40.
std::string mid_screen(int cols, int rows) {
    return "\x1b[" + std::to_string(rows / 2) + ';' + std::to_string(cols / 2) + 'H';
}

// In "reset" the literal is split before the c, since c is a hex digit and would be read as part
// of the \x escape.
const Flood kFloods[] = {
    {"repeat", nothing, "a\x1b[65535b"},
    {"repeat_at_bottom", bottom_row, "a\x1b[65535b"},
    {"repeat_inserting", nothing, "\x1b[4ha\x1b[65535b"},
    {"scroll_up", nothing, "\x1b[65535S"},
    {"scroll_down", nothing, "\x1b[65535T"},
    {"line_feed_in_margins", margins_at_bottom, "\n"},
    {"reverse_index_in_margins", margins_at_top, "\x1bM"},
    {"line_feed_full_screen", bottom_row, "\n"},
    {"erase_chars", mid_screen, "\x1b[65535X"},
    {"erase_screen", nothing, "\x1b[2J"},
    {"erase_mixed", mid_screen, "\x1b[J\x1b[1J\x1b[2K\x1b[K\x1b[1K"},
    {"erase_coloured", mid_screen, "\x1b[41m\x1b[K\x1b[42m\x1b[1K"},
    {"insert_delete_lines", mid_screen, "\x1b[65535L\x1b[65535M"},
    {"insert_delete_chars", mid_screen, "\x1b[65535@\x1b[65535P"},
    {"screen_switch", nothing, "\x1b[?1049h\x1b[?1049l"},
    {"reset", nothing, "\x1b" "c"},
    {"status_reports", nothing, "\x1b[6n"},
    {"insert_mode_text", insert_mode, "abcdefgh"},
    {"insert_mode_accents", insert_mode, "\u00e9\u00e8"},
    {"delete_char_flood", mid_screen, "\x1b[P"},
    {"tabs_without_stops", no_tab_stops, "\t\r"},
};

// Text that is not a number reads as 0, which leaves a stream of the prefix alone.
std::size_t stream_bytes() {
    const char* value = std::getenv("QOV_FLOOD_BYTES");
    return value != nullptr ? std::strtoull(value, nullptr, 10) : std::size_t{1} << 20;
}

// Appends whole units, so the stream never ends inside a sequence and may run past the size by
// less than one unit.
std::string stream(const Flood& flood, int cols, int rows) {
    std::string out = flood.prefix(cols, rows);
    const std::size_t size = stream_bytes();
    while (out.size() < size) out += flood.unit;
    return out;
}

void feed_flood(benchmark::State& state, const Flood& flood, int cols, int rows) {
    const std::string bytes = stream(flood, cols, rows);
    for (auto _ : state) {
        // A fresh terminal for each iteration, so that modes, margins and scrolled lines do not
        // carry over. Its construction is part of the measured time.
        auto term = qov::shell::new_terminal(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows));
        // Chunks cut sequences anywhere: with the 9-byte "repeat" unit the second chunk ends at
        // byte 8,192, just after an escape character. The terminal has to keep its parser state
        // between calls.
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            benchmark::DoNotOptimize(qov::shell::feed_terminal(*term, std::string_view(bytes).substr(at, kChunk)));
        }
    }
    // Millions of bytes, so the default stream of 1,048,576 bytes counts as about 1.05.
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    // The rate flag multiplies by the iterations and divides by the time; the invert flag turns
    // that into seconds per megabyte. Ten iterations of 1.05 MB in 0.5 s give about 0.048.
    state.counters["s_per_MB"] =
        benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every flood at a small and a large screen.
const bool kRegistered = [] {
    // Runs while the file's globals are initialised, before main. kFloods stands above and is
    // therefore ready. The 21 floods at two sizes register 42 benchmarks, such as
    // "flood/repeat/80x24".
    for (const Flood& flood : kFloods) {
        for (auto [cols, rows] : {std::pair{80, 24}, std::pair{250, 70}}) {
            std::string name = std::string("flood/") + flood.name + '/' + std::to_string(cols) + 'x' +
                               std::to_string(rows);
            benchmark::RegisterBenchmark(name.c_str(), feed_flood, flood, cols, rows)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    }
    // The value has no meaning of its own; initialising the constant is what makes the
    // registration run.
    return true;
}();

} // namespace

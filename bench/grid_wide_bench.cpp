// bench/grid_wide_bench.cpp
// The emulator on Chinese/Japanese and emoji text against narrow text, side
// by side in one run, and the painting of a full 200 × 60 coloured grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/src/pane/view/grid_paint.hpp"
#include "bench/grid_streams.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/cell_metrics.hpp"
#include "ui/src/headless.hpp"

namespace {

// A stream is cut every 4096 bytes wherever that falls, so an escape sequence or a multi-byte
// UTF-8 character can be split between two feeds, as with reads from a pipe.
constexpr std::size_t kChunk = 4096;

using namespace qov::bench;

// One terminal serves all iterations of a run: only the first pass starts on a blank screen, later
// ones on what the pass before left behind. Its size matches the 80 × 24 screen that the
// full-screen streams address.
void feed_stream(benchmark::State& state, const std::string& stream) {
    auto term = qov::shell::new_terminal(80, 24);
    for (auto _ : state) {
        // substr shortens the last piece by itself when fewer than kChunk bytes remain.
        for (std::size_t at = 0; at < stream.size(); at += kChunk)
            benchmark::DoNotOptimize(qov::shell::feed_terminal(*term, std::string_view(stream).substr(at, kChunk)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// The library may call a benchmark function several times to settle its iteration count. The
// static string is built on the first call only, and outside the timed loop.
void BM_FeedNarrow(benchmark::State& state) { static const std::string s = stream_of(letters()); feed_stream(state, s); }
void BM_FeedCjk(benchmark::State& state) { static const std::string s = stream_of(cjk()); feed_stream(state, s); }
void BM_FeedEmoji(benchmark::State& state) { static const std::string s = stream_of(emoji()); feed_stream(state, s); }
BENCHMARK(BM_FeedNarrow);
BENCHMARK(BM_FeedCjk);
BENCHMARK(BM_FeedEmoji);
void BM_FeedCjkEditing(benchmark::State& state) { static const std::string s = cjk_editing_stream(); feed_stream(state, s); }
BENCHMARK(BM_FeedCjkEditing);

// Every cell its own colour pair and character: the painter's worst case.
void BM_PaintColouredGrid200x60(benchmark::State& state) {
    qov::ui::HeadlessContext ui(ImVec2(1920, 1200));
    auto term = qov::shell::new_terminal(200, 60);
    std::string screen;
    Lcg rng;
    // No line breaks are sent: the 12,000 characters fill the rows through autowrap alone, so the
    // count has to equal the terminal's columns times its rows.
    for (int i = 0; i < 200 * 60; ++i) {
        screen += "\x1b[38;5;" + std::to_string(rng.next(256)) + ";48;5;" + std::to_string(rng.next(256)) + "m";
        // Gives '!' (33) up to 'z' (33 + 89 = 122), so no cell is a space.
        screen += static_cast<char>('!' + rng.next(90));
    }
    qov::shell::feed_terminal(*term, screen);
    for (auto _ : state) {
        ui.frame([&](qov::ui::Frame& f) {
            ImDrawList& d = f.painter(qov::ui::Layer::Background);
            qov::ui::CellMetrics cell = qov::ui::cell_metrics(f);
            qov::pane::view::paint_terminal_grid(f, d, *term, qov::ui::Rect{ImVec2(0, 0), ImVec2(1920, 1200)}, cell,
                                          cell.height * 1.1f, true);
        });
    }
}
BENCHMARK(BM_PaintColouredGrid200x60)->Unit(benchmark::kMicrosecond);

} // namespace

// bench/grid_wide_bench.cpp
// The emulator on Chinese/Japanese and emoji text against narrow text, side
// by side in one run, and the painting of a full 200 × 60 coloured grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/src/pane/view/grid_paint.hpp"
#include "bench/lcg.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/cell_metrics.hpp"
#include "ui/src/headless.hpp"

namespace {

constexpr std::size_t kStreamBytes = 4u << 20;
constexpr std::size_t kChunk = 4096;

using qov::bench::Lcg;

// Lines of words built from `alphabet` characters (UTF-8 each), like a log.
std::string stream_of(const std::vector<std::string>& alphabet) {
    Lcg rng;
    std::string out;
    while (out.size() < kStreamBytes) {
        for (std::uint32_t w = 0, words = 2 + rng.next(8); w < words; ++w) {
            for (std::uint32_t i = 0, n = 1 + rng.next(6); i < n; ++i) out += alphabet[rng.next(alphabet.size())];
            out += ' ';
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> letters() {
    std::vector<std::string> a;
    for (char c = 'a'; c <= 'z'; ++c) a.emplace_back(1, c);
    return a;
}
std::vector<std::string> cjk() { return {"中", "文", "字", "日", "本", "語", "の", "こ", "ん", "に", "한", "국", "。"}; }
std::vector<std::string> emoji() { return {"😀", "🎉", "✅", "🚀", "👍🏽", "❤️", "🔥", "e\u0301", "a"}; }

void feed_stream(benchmark::State& state, const std::string& stream) {
    auto term = qov::shell::new_terminal(80, 24);
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kChunk)
            benchmark::DoNotOptimize(qov::shell::feed_terminal(*term, std::string_view(stream).substr(at, kChunk)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// An editor working on Chinese and Japanese text with accents: lines
// redrawn with their numbers, the cursor moved across wide cells, wide
// characters inserted (ICH) and deleted (DCH), marks joined on.
std::string cjk_editing_stream() {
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
    while (out.size() < kStreamBytes) {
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
            out += "\x1b[" + row + ';' + std::to_string(5 + 2 * rng.next(30)) + "H\x1b[" + std::to_string(2 + 2 * rng.next(3)) + 'P';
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
    for (int i = 0; i < 200 * 60; ++i) {
        screen += "\x1b[38;5;" + std::to_string(rng.next(256)) + ";48;5;" + std::to_string(rng.next(256)) + "m";
        screen += static_cast<char>('!' + rng.next(90));
    }
    qov::shell::feed_terminal(*term, screen);
    for (auto _ : state) {
        ui.frame([&](qov::ui::Frame& f) {
            ImDrawList& d = f.painter(qov::ui::Layer::Background);
            qov::ui::CellMetrics cell = qov::ui::cell_metrics(f);
            qov::app::paint_terminal_grid(f, d, *term, qov::ui::Rect{ImVec2(0, 0), ImVec2(1920, 1200)}, cell,
                                          cell.height * 1.1f, true);
        });
    }
}
BENCHMARK(BM_PaintColouredGrid200x60)->Unit(benchmark::kMicrosecond);

} // namespace

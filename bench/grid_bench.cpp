// bench/grid_bench.cpp
// Feed throughput of the emulator against libvterm on the same generated
// byte streams, at 80 × 24, in chunks the size the session's reader uses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <vterm.h>

#include "shell/src/grid.hpp"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr std::size_t kStreamBytes = 4u << 20;
constexpr std::size_t kChunk = 4096;

// A fixed linear congruential generator: the same streams on every run.
struct Lcg {
    std::uint32_t state = 12345;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

std::string word(Lcg& rng) {
    std::string w;
    for (std::uint32_t i = 0, n = 1 + rng.next(9); i < n; ++i) w.push_back(static_cast<char>('a' + rng.next(26)));
    return w;
}

// Lines of words, like compiler output or a log.
std::string plain_stream() {
    Lcg rng;
    std::string out;
    while (out.size() < kStreamBytes) {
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
std::string sgr_stream() {
    Lcg rng;
    std::string out;
    while (out.size() < kStreamBytes) {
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
std::string cursor_stream() {
    Lcg rng;
    std::string out;
    while (out.size() < kStreamBytes) {
        switch (rng.next(6)) {
        case 0:
        case 1:
            out += "\x1b[" + std::to_string(1 + rng.next(kRows)) + ';' + std::to_string(1 + rng.next(kCols)) + 'H';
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

const std::string& stream(int kind) {
    static const std::string kStreams[] = {plain_stream(), sgr_stream(), cursor_stream()};
    return kStreams[kind];
}

void feed_ours(benchmark::State& state) {
    const std::string& bytes = stream(static_cast<int>(state.range(0)));
    auto term = qov::shell::new_terminal(kCols, kRows);
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            benchmark::DoNotOptimize(qov::shell::feed_terminal(*term, std::string_view(bytes).substr(at, kChunk)));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void discard_output(const char*, std::size_t, void*) {}

void feed_libvterm(benchmark::State& state) {
    const std::string& bytes = stream(static_cast<int>(state.range(0)));
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, discard_output, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            std::size_t n = std::min(kChunk, bytes.size() - at);
            benchmark::DoNotOptimize(vterm_input_write(vt, bytes.data() + at, n));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    vterm_free(vt);
}

// Argument: 0 plain text, 1 SGR-heavy, 2 cursor-heavy.
BENCHMARK(feed_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(feed_libvterm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

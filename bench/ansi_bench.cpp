/*
 * Measures the throughput of parsing escape-coded terminal text into lines, feeding it to a line
 * store piece by piece, and stripping its escapes. All three benchmarks read one shared text,
 * built on first use and unchanged afterwards, so their byte rates can be compared. Each fetches
 * it before its timed loop, which keeps the building out of the measurement.
 */
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "shell/src/ansi.hpp"

namespace {

constexpr std::size_t kOutputBytes = 1'000'000;

// About 1 MB shaped like coloured listings and compiler diagnostics: several
// SGR changes per line, erase-line sequences, a hyperlink now and then, CR LF.
const std::string& coloured_output() {
    static const std::string text = [] {
        const std::string lines[] = {
            "\x1b[0m\x1b[01;34mdirectory\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  plain.txt  \x1b[01;36mlink\x1b[0m\r\n",
            "\x1b[01m\x1b[Ksrc/main.c:12:5:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[K\xe2\x80\x98x\xe2\x80\x99 "
            "undeclared [\x1b]8;;https://example.org/doc\x07-Wx\x1b]8;;\x07]\r\n",
            "\x1b[33mcommit 3f2a9c1d\x1b[m (\x1b[1;36mHEAD -> \x1b[m\x1b[1;32mmain\x1b[m) plain text of a log line\n",
            "\x1b[38;5;208morange\x1b[38;2;10;20;30m true colour \x1b[48;5;17mbg\x1b[0m and a long plain tail of text\n",
        };
        std::string out;
        // The size is checked only between rounds of all the samples, so the text ends on a
        // complete line and overshoots the target by less than one round.
        while (out.size() < kOutputBytes)
            for (const std::string& line : lines) out += line;
        return out;
    }();
    return text;
}

void BM_AnsiLines(benchmark::State& state) {
    const std::string& text = coloured_output();
    for (auto _ : state) benchmark::DoNotOptimize(qov::shell::ansi_lines(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiLines)->Unit(benchmark::kMillisecond);

// The same text fed as a reader hands it over, 4 KB at a time, into one store.
void BM_StyleInChunks(benchmark::State& state) {
    const std::string& text = coloured_output();
    constexpr std::size_t kChunk = 4096;
    // Each feed gets the whole prefix so far, not just the new piece: 4096 bytes, then 8192, and
    // so on, with the last end clamped to the text's size, 245 calls in all.
    for (auto _ : state) {
        qov::shell::LineStore store;
        for (std::size_t at = 0; at < text.size(); at += kChunk)
            store.feed(std::string_view(text).substr(0, std::min(text.size(), at + kChunk)));
        benchmark::DoNotOptimize(store.fed());
    }
    // Counts the text once per iteration, although the prefixes overlap.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StyleInChunks)->Unit(benchmark::kMillisecond);

void BM_StripAnsi(benchmark::State& state) {
    const std::string& text = coloured_output();
    for (auto _ : state) benchmark::DoNotOptimize(qov::shell::strip_ansi(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StripAnsi)->Unit(benchmark::kMillisecond);

} // namespace

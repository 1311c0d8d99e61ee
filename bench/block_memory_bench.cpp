// bench/block_memory_bench.cpp
// Heap bytes that finished blocks hold for their output and styled lines,
// per byte of raw output, for the shapes of the pane-blocks bench: short
// coloured outputs, 10,000-line listings and 1 MB of coloured output.
// Reported as counters (bytes_per_raw_byte); the goal is at most 2.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/src/block.hpp"

namespace {

std::string short_output(int block) {
    return "\x1b[32mok\x1b[0m step " + std::to_string(block) + "\r\n-rw-r--r-- 1 user user 120 notes.txt\r\n";
}

std::string long_output() {
    std::string out;
    for (int line = 0; line < 10'000; ++line) out += "line " + std::to_string(line) + " of a long listing\r\n";
    return out;
}

std::string coloured_output() {
    std::string out;
    for (int line = 0; out.size() < (1 << 20); ++line)
        out += "\x1b[3" + std::to_string(1 + line % 6) + "mcoloured " + std::to_string(line) +
               "\x1b[0m plain tail of the line\r\n";
    return out;
}

void measure(benchmark::State& state, const std::vector<std::string>& outputs) {
    for (auto _ : state) {
        std::size_t raw = 0, held = 0;
        for (const std::string& text : outputs) {
            qov::shell::Block block;
            for (std::size_t at = 0; at < text.size(); at += 4096) qov::shell::push_output(block, text.substr(at, 4096));
            qov::shell::finish_block(block, 0);
            raw += block.output.size();
            held += qov::shell::block_output_bytes(block);
        }
        state.counters["bytes_per_raw_byte"] = static_cast<double>(held) / static_cast<double>(raw);
    }
}

void BM_ShortColouredOutputs(benchmark::State& state) {
    std::vector<std::string> outputs;
    for (int b = 0; b < 1000; ++b) outputs.push_back(short_output(b));
    measure(state, outputs);
}
void BM_LongListing(benchmark::State& state) { measure(state, {long_output()}); }
void BM_ColouredMegabyte(benchmark::State& state) { measure(state, {coloured_output()}); }
// The pane-blocks bench's 5,000 blocks: every 100th a listing, the first coloured.
void BM_PaneBlocksMix(benchmark::State& state) {
    std::vector<std::string> outputs{coloured_output()};
    const std::string listing = long_output();
    for (int b = 1; b < 5000; ++b) outputs.push_back(b % 100 == 99 ? listing : short_output(b));
    measure(state, outputs);
}
BENCHMARK(BM_ShortColouredOutputs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongListing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColouredMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneBlocksMix)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// bench/block_bench.cpp
// Appending a long command's output to its block in the reader's chunk
// size: past the cap the block keeps its head and newest output, and the
// cost per MB must stay flat however long the command runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/src/block.hpp"

namespace {

constexpr std::size_t kChunk = 4096;

// `seq`-like lines, state.range(0) MB of them.
void push_long_output(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    std::string lines;
    for (int i = 1; lines.size() < size; ++i) lines += std::to_string(i) + "\n";
    for (auto _ : state) {
        qov::shell::Block block;
        for (std::size_t at = 0; at < lines.size(); at += kChunk) {
            qov::shell::push_output(block, std::string_view(lines).substr(at, kChunk));
        }
        benchmark::DoNotOptimize(block.output.data());
    }
    const double megabytes = static_cast<double>(lines.size()) / 1e6;
    state.counters["s_per_MB"] =
        benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(push_long_output)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

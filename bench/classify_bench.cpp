// bench/classify_bench.cpp
// The agent panel classifies its input while it draws: each call on a short
// line, with the PATH set already built, goal under 2 µs.
#include <benchmark/benchmark.h>

#include "app/src/agent/classify/classify.hpp"

namespace {

void BM_ClassifyAsPrompt(benchmark::State& state) {
    const char* lines[] = {"git status", "fix the bug in the parser please", "npm run build --watch",
                           "docker compose up api", "what does ls do?", "find . -name '*.rs'"};
    qov::agent::classify::path_commands();  // built once, outside the timing
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qov::agent::classify::classify_as_prompt(lines[i++ % std::size(lines)]));
}
BENCHMARK(BM_ClassifyAsPrompt);

} // namespace

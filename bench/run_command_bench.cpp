// 100 MB of output through one foreground agent command: throughput, and the
// peak memory, which must stay flat (goal: under 64 MB) because only the head
// and tail of the output are kept.
#include <atomic>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "app/src/agent/tools/commands.hpp"

namespace {

constexpr long long kBytes = 100'000'000;

void BM_RunCommandHundredMegabytes(benchmark::State& state) {
    const std::atomic<bool> stop{false};
    std::size_t lines = 0;
    const qov::agent::tools::ToolOutputSink sink = [&](std::string) { ++lines; };
    for (auto _ : state) {
        auto outcome = qov::agent::tools::exec_run_command(
            "head -c 100000000 /dev/zero | tr '\\0' 'a' | fold -w 99", "/tmp", stop, sink);
        benchmark::DoNotOptimize(outcome);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RunCommandHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

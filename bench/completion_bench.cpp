// bench/completion_bench.cpp
// A prompt line completed without the cache: the pane's commands, then
// 8,000 shell-history lines, then the working directory. Goal under 0.5 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/src/history/completion.hpp"
#include "bench/lcg.hpp"

namespace {

void BM_UncachedCompletion(benchmark::State& bench) {
    qov::bench::Lcg lcg;
    const char* verbs[] = {"git status", "make -j8", "ls -la", "cargo build", "npm run", "docker ps", "ssh host"};
    std::vector<std::string> history;
    for (int i = 0; i < 8000; ++i) history.push_back(std::string(verbs[lcg.next(7)]) + " " + std::to_string(i));
    std::vector<std::string> commands(40, "echo pane command");
    const std::filesystem::path cwd = std::filesystem::temp_directory_path();
    // Nothing starts with these: every source is scanned to its end.
    const char* inputs[] = {"kubectl get", "terraform pl", "zz"};
    std::size_t i = 0;
    for (auto _ : bench)
        benchmark::DoNotOptimize(qov::history::complete_input(inputs[i++ % std::size(inputs)], commands, history, cwd));
}
BENCHMARK(BM_UncachedCompletion)->Unit(benchmark::kMicrosecond);

} // namespace

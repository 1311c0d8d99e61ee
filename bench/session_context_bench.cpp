// bench/session_context_bench.cpp
// The frame asks for a session-context refresh of the focused pane's folder
// every frame; between refreshes (at most one per 5 s) that request must cost
// under 2 µs. Run it from inside a git repository.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/src/agent/session/session_context.hpp"

namespace {

void BM_IdleRefreshSessionContext(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::current_path();
    static const bool settled = [&] {
        qov::agent::session::refresh_session_context(dir);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the first refresh's git calls finish
        return true;
    }();
    benchmark::DoNotOptimize(settled);
    for (auto _ : state) qov::agent::session::refresh_session_context(dir);
}
BENCHMARK(BM_IdleRefreshSessionContext);

} // namespace

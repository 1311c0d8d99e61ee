// bench/context_estimate_bench.cpp
// The context gauge asks for the estimate every frame: 2,000 messages of a
// long conversation (tool calls and an image among them), goal under 0.1 ms.
#include <benchmark/benchmark.h>

#include "app/src/agent/session/context_estimate.hpp"

namespace {

using namespace qov::agent;

// Message count goes 1 system plus 3 a pass: 666 passes give 1,999, so one more runs and gives
// 2,002.
std::vector<relay::WireMessage> long_history() {
    std::vector<relay::WireMessage> history{{.role = "system", .content = std::string(6'000, 's')}};
    for (int i = 0; history.size() < 2'000; ++i) {
        history.push_back({.role = "user", .content = std::string(300, 'u')});
        history.push_back({.role = "assistant", .content = "Looking.",
                           .tool_calls = {{"c" + std::to_string(i), "read_file", R"({"path":"src/file.cpp"})"}}});
        history.push_back({.role = "tool", .content = std::string(2'000, 'x'), .tool_call_id = "c" + std::to_string(i)});
        // The image goes on the tool message just pushed. This holds for i = 0, 100, up to 600, so
        // seven images in all.
        if (i % 100 == 0) history.back().images.push_back({"image/png", "AAAA"});
    }
    // Cuts the 2,002 back to 2,000, which leaves the last user message without its assistant and
    // tool replies.
    history.resize(2'000);
    return history;
}

void BM_ContextFraction2000Messages(benchmark::State& state) {
    // Built before the loop, as is the routed name, so that only the estimate is timed.
    const std::vector<relay::WireMessage> history = long_history();
    const std::optional<std::string> routed = "not-in-the-table";
    for (auto _ : state) {
        float fraction = session::estimate_context_fraction(history, turn::AgentMode::Normal, routed, "auto");
        benchmark::DoNotOptimize(fraction);
    }
}
BENCHMARK(BM_ContextFraction2000Messages)->Unit(benchmark::kMicrosecond);

} // namespace

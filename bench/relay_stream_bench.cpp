// bench/relay_stream_bench.cpp
// Token lines read and parsed from a loopback stream through the relay
// client: goal at least 500,000 lines a second. The line parse alone beside
// nlohmann-json's: goal at least 2x in every round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/relay.hpp"
#include "app/src/records/relay_stream.hpp"
#include "tests/support/test_relay.hpp"

namespace {

constexpr int kLinesPerChunk = 1000;
constexpr int kChunks = 200;
constexpr int kComparedLines = 256'000;
constexpr int kCompareRounds = 10;  // 2.56 M lines each way
constexpr std::size_t kBatchLines = 1000;

void BM_RelayTokenLines(benchmark::State& state) {
    qov::test::TestRelay relay;
    std::string chunk;
    for (int i = 0; i < kLinesPerChunk; ++i) {
        if (i > 0) chunk += '\n';
        chunk += R"({"event":"token","text":"word )" + std::to_string(i) + R"("})";
    }
    relay.on("POST", "/v1/agent/stream", {.lines = std::vector<qov::test::StreamLine>(kChunks, {chunk})});
    ::setenv("QOV_RELAY_URL", relay.base_url().c_str(), 1);

    std::int64_t lines = 0;
    for (auto _ : state) {
        auto response = qov::agent::relay::relay_post_json("/v1/agent/stream", "{}");
        if (!response) {
            state.SkipWithError(response.error().body.c_str());
            break;
        }
        std::string line;
        while (response->body.next_line(line) == qov::agent::relay::RelayStream::Next::Line) {
            benchmark::DoNotOptimize(qov::records::parse_wire_event(line));
            ++lines;
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_RelayTokenLines)->Unit(benchmark::kMillisecond);

// The same parse beside nlohmann-json's on one list of lines held in memory,
// most of them tokens as a flood sends them, round after round in one run:
// the ratio is nlohmann's time over ours, per round (min and median).
std::vector<std::string> wire_lines() {
    std::vector<std::string> lines;
    lines.reserve(kComparedLines);
    for (int i = 0; static_cast<int>(lines.size()) < kComparedLines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 20) {
        case 0: lines.push_back(R"({"event":"thinking","text":"considering step )" + n + R"("})"); break;
        case 1: lines.push_back(R"({"event":"token","text":"line )" + n + R"(\n\tindented \"quoted\" text"})"); break;
        case 2: lines.push_back(R"({"event":"token","text":" a longer run of prose, token )" + n + R"( of the answer"})"); break;
        case 3:
            if (i % 1000 == 3)
                lines.push_back(R"({"event":"tool_calls","calls":[{"id":"call_)" + n +
                                R"(","name":"read_file","arguments":"{\"path\":\"src/main.cpp\"}"}],"usage":{"prompt_tokens":1200,"completion_tokens":34}})");
            else lines.push_back(R"({"event":"token","text":"word )" + n + R"("})");
            break;
        default: lines.push_back(R"({"event":"token","text":" word)" + n + R"("})");
        }
    }
    return lines;
}

void BM_WireParseBesideNlohmann(benchmark::State& state) {
    const std::vector<std::string> lines = wire_lines();
    std::vector<double> ratios;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (int round = 0; round < kCompareRounds; ++round) {
            // Batch by batch in turn, so that a busy spell of the machine
            // falls on both sides alike.
            Clock::duration ours{}, theirs{};
            for (std::size_t from = 0; from < lines.size(); from += kBatchLines) {
                const std::size_t to = std::min(lines.size(), from + kBatchLines);
                const auto ours_start = Clock::now();
                for (std::size_t i = from; i < to; ++i)
                    benchmark::DoNotOptimize(qov::records::parse_wire_event(lines[i]));
                const auto theirs_start = Clock::now();
                for (std::size_t i = from; i < to; ++i) benchmark::DoNotOptimize(nlohmann::json::parse(lines[i]));
                const auto end = Clock::now();
                ours += theirs_start - ours_start;
                theirs += end - theirs_start;
            }
            ratios.push_back(std::chrono::duration<double>(theirs) / std::chrono::duration<double>(ours));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["lines"] = static_cast<double>(lines.size()) * static_cast<double>(ratios.size());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_med"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_WireParseBesideNlohmann)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

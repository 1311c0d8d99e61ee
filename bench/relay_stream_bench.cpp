// bench/relay_stream_bench.cpp
// Token lines read and parsed from a loopback stream through the relay
// client: goal at least 500,000 lines a second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/src/agent/relay/relay.hpp"
#include "app/src/records/relay_stream.hpp"
#include "tests/support/test_relay.hpp"

namespace {

constexpr int kLinesPerChunk = 1000;
constexpr int kChunks = 200;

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
        auto response = qov::agent::relay_post_json("/v1/agent/stream", "{}");
        if (!response) {
            state.SkipWithError(response.error().body.c_str());
            break;
        }
        std::string line;
        while (response->body.next_line(line) == qov::agent::RelayStream::Next::Line) {
            benchmark::DoNotOptimize(qov::records::parse_wire_event(line));
            ++lines;
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_RelayTokenLines)->Unit(benchmark::kMillisecond);

} // namespace

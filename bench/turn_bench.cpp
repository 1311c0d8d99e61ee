// bench/turn_bench.cpp
// One leg of a long conversation: trimming (nothing left to spill), building
// and serializing the leg of a 300-message, 2 MB history, goal under 25 ms;
// and a whole turn turning stream lines into events, goal at least 200,000
// lines a second.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "app/src/agent/turn/leg.hpp"
#include "app/src/agent/turn/trimming.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "app/src/agent/relay/wire_message.hpp"
#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/support/test_relay.hpp"

namespace {

using namespace qov::agent;

turn::TurnRequest long_conversation() {
    turn::TurnRequest request;
    request.turn_id = "1-300";
    request.cwd = "/tmp";
    request.history.push_back({.role = "system", .content = std::string(4'000, 's')});
    // Old results already carry their spill marker; recent ones are protected.
    const std::string spilled = std::string(1'100, 'r') + "\n[full output spilled to disk: /x — use read_file to view it all]";
    for (int i = 0; request.history.size() < 300; ++i) {
        const std::string id = "c" + std::to_string(i);
        request.history.push_back({.role = "assistant", .content = "Looking.",
                                   .tool_calls = {{id, "read_file", R"({"path":"src/file.cpp"})"}}});
        request.history.push_back({.role = "tool", .content = std::string(13'000, 'x'), .tool_call_id = id});
        if (i < 140) request.history.back().content = spilled + std::string(11'800, 'y');
    }
    return request;
}

void BM_TrimBuildSerializeLeg(benchmark::State& state) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    turn::TurnRequest request = long_conversation();
    std::size_t bytes = 0;
    for (const relay::WireMessage& m : request.history) bytes += m.content.size();
    std::vector<nlohmann::json> tools(40, nlohmann::json{{"name", "t"}, {"description", std::string(300, 'd')}, {"parameters", {}}});
    for (auto _ : state) {
        turn::trim_context_in(request.history, "bench", std::nullopt);
        std::string text = relay::relay_json_text(turn::build_leg_request("dev", "auto", request, tools, "proj", std::nullopt));
        benchmark::DoNotOptimize(text);
    }
    state.counters["history_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_TrimBuildSerializeLeg)->Unit(benchmark::kMillisecond);

void BM_StreamLinesToEvents(benchmark::State& state) {
    constexpr int kLines = 100'000;
    qov::test::TestRelay relay;
    std::string chunk;
    for (int i = 0; i < 1'000; ++i) chunk += (i ? "\n" : "") + std::string(R"({"event":"token","text":"w "})");
    std::vector<qov::test::StreamLine> lines(kLines / 1'000, {chunk});
    lines.push_back({R"({"event":"done","usage":{"prompt_tokens":1,"completion_tokens":1,"cached_tokens":0}})"});
    relay.on("GET", "/health", {.body = "ok"});
    relay.on("POST", "/v1/agent/stream", {.lines = lines});
    ::setenv("QOV_RELAY_URL", relay.base_url().c_str(), 1);
    qov::test::FakeTurnServices fakes;
    for (auto _ : state) {
        turn::TurnRequest request;
        request.history = {{.role = "user", .content = "hi"}};
        request.cwd = "/tmp";
        auto receiver = turn::start_turn(std::move(request), fakes.services);
        while (receiver.recv()) {
        }
    }
    // Lines, not events: a run of tokens goes as one event per read.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_StreamLinesToEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

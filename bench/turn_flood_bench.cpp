// bench/turn_flood_bench.cpp
// A relay far faster than the frame: eight million one-byte tokens (twenty
// seconds of what a fast relay sends) through the real turn engine into a
// live session polled once a frame. Goals: the process grows by less than
// 100 MiB at its peak, the turn ends within 2 s of the stream's end, and no
// poll while the text streams takes long enough to hold a frame up.
// Measured on an 8-core development machine shared with other builds: the
// 8 million tokens in 4.1 s, peak growth 36 MiB (frames of 16 ms) and 53 MiB
// (50 ms), the turn's end 185 and 250 ms after the stream's, polls while
// streaming 3-4 ms, the poll that ends the turn (and saves the 8 MB
// conversation on the window's thread) 40 ms. Before the reader merged and
// waited, three million tokens alone grew the process by 258 MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "tests/support/test_relay.hpp"

namespace {

using namespace qov;
using namespace std::chrono_literals;

std::size_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    return 0;
}

// Argument: the milliseconds a frame spends besides the poll.
void BM_TokenFloodIntoTheSession(benchmark::State& state) {
    constexpr std::size_t kTokens = 8'000'000;
    const auto frame_rest = std::chrono::milliseconds(state.range(0));
    test::TestRelay relay;
    relay.on("GET", "/health", {.body = "ok"});
    test::ScriptedReply flood{.content_type = "application/x-ndjson"};
    flood.lines = {{R"({"event":"token","text":"x"})", 0ms, kTokens},
                   {R"({"event":"done","usage":{"prompt_tokens":1,"completion_tokens":1,"cached_tokens":0}})"}};
    relay.on("POST", "/v1/agent/stream", flood);
    ::setenv("QOV_RELAY_URL", relay.base_url().c_str(), 1);
    ::setenv("QOV_DISABLE_CONVO_SYNC", "1", 1);
    ::unsetenv("QOV_TOKEN");
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("qov-flood-bench-" + std::to_string(::getpid()));
    agent::convo::set_store_hooks({.data_dir = [data] { return data; }});
    const auto services = std::make_shared<const agent::session::SessionServices>(agent::session::SessionServices{
        .start_turn = [](agent::turn::TurnRequest request) {
            return agent::turn::start_turn(std::move(request), agent::session::live_turn_services());
        }});

    double growth_mib = 0, end_after_ms = 0, worst_poll_ms = 0, ending_poll_ms = 0;
    for (auto _ : state) {
        agent::session::AgentSession session = agent::session::new_agent_session(data, std::nullopt, 1, services);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = status_kib("VmRSS:");
        agent::session::submit_prompt(session, "flood", data.string());
        while (session.busy) {
            agent::session::RepaintRequest repaint;
            const auto poll_start = std::chrono::steady_clock::now();
            agent::session::poll_turn(session, repaint);
            // The poll that ends the turn also saves it, on this thread for now.
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - poll_start).count();
            (session.busy ? worst_poll_ms : ending_poll_ms) = std::max(session.busy ? worst_poll_ms : ending_poll_ms, took);
            std::this_thread::sleep_for(frame_rest);
        }
        const auto ended = std::chrono::steady_clock::now();
        growth_mib = static_cast<double>(status_kib("VmHWM:") - before) / 1024;
        end_after_ms = std::chrono::duration<double, std::milli>(ended - relay.last_stream_end().value_or(ended)).count();
    }
    state.counters["peak_growth_MiB"] = growth_mib;
    state.counters["end_after_stream_ms"] = end_after_ms;
    state.counters["worst_poll_ms"] = worst_poll_ms;
    state.counters["ending_poll_ms"] = ending_poll_ms;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTokens));
    agent::convo::set_store_hooks({});
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_TokenFloodIntoTheSession)->Arg(16)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

// bench/session_save_bench.cpp
// Saving a live session whose transcript serialises to about 5 MB, the size a
// long agent session with tool output reaches. Goal: 50 ms per save,
// including the copy, the JSON, the write to a temporary file and the rename.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/src/agent/session/session_store.hpp"
#include "bench/chat_exchange.hpp"

namespace {

constexpr std::size_t kTranscriptBytes = 5u << 20;

void BM_SaveSession(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qov-session-save-bench";
    std::filesystem::create_directories(folder);

    qov::agent::session::AgentSession session = qov::agent::session::new_agent_session(folder, std::nullopt, 1);
    session.title = "A long session";
    const std::vector<qov::records::ChatItem> one = qov::bench::chat_exchange();
    const std::size_t per_exchange =
        qov::records::serialize_saved_conversation(qov::agent::session::saved_conversation_of(session, 0)).size();
    session.items = one;
    const std::size_t with_one =
        qov::records::serialize_saved_conversation(qov::agent::session::saved_conversation_of(session, 0)).size();
    for (std::size_t bytes = with_one; bytes < kTranscriptBytes; bytes += with_one - per_exchange)
        session.items.insert(session.items.end(), one.begin(), one.end());

    // The frame's share (the snapshot) and the saver's (the JSON, the write),
    // waited for here.
    for (auto _ : state) {
        qov::agent::session::save_session(session);
        if (!qov::agent::session::wait_for_saves(std::chrono::seconds(30))) state.SkipWithError("the save never ended");
    }
    const auto size = std::filesystem::file_size(*session.file_path);
    state.counters["file_MB"] = static_cast<double>(size) / (1u << 20);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveSession)->Unit(benchmark::kMillisecond);

} // namespace

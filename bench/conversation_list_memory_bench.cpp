// bench/conversation_list_memory_bench.cpp
// The start's conversation list beside one big saved conversation (a token
// flood writes 1 GB in under a minute): listing reads each file's head, so
// its peak memory with that file is within 20 MB of the peak without it.
// Rounds alternate a folder with one small conversation and one that also
// holds the big one; each reports the peak resident memory (VmHWM, reset
// before the listing) above the resident memory at its start.
// QOV_BENCH_CONVO_MB sets the big file's size (default 1024).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "app/src/agent/convo/store.hpp"
#include "bench/chat_exchange.hpp"

namespace {

namespace fs = std::filesystem;
using qov::records::ChatItem;
using qov::records::SavedConversation;

constexpr int kRounds = 5;

// A /proc/self/status figure in kB.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    return -1;
}

// Writing 5 to clear_refs resets the peak to the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A few exchanges, then (for the big one) the single answer of a token
// flood, `answer_mb` long.
SavedConversation conversation(std::string title, std::size_t answer_mb) {
    SavedConversation c{.title = std::move(title), .created_epoch = 1'700'000'000, .updated_at = 1'700'000'100};
    for (int i = 0; i < 3; ++i)
        for (ChatItem& item : qov::bench::chat_exchange()) c.items.push_back(std::move(item));
    if (answer_mb > 0) {
        std::string flood;
        flood.reserve(answer_mb << 20);
        while (flood.size() + 8 <= answer_mb << 20) flood += "token \n ";
        c.items.push_back(ChatItem{ChatItem::Assistant{.text = std::move(flood), .done = true}});
    }
    return c;
}

fs::path conversations_of(const fs::path& data) {
    qov::agent::convo::set_store_hooks({.data_dir = [data] { return data; }});
    return qov::agent::convo::conversations_dir();
}

// The peak above the start of one listing, in MB; the files are touched
// first so that the list reads them again.
double listing_peak_mb(const fs::path& data, std::size_t expected) {
    const fs::path folder = conversations_of(data);
    for (const auto& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now());
    const long before = status_kb("VmRSS");
    reset_peak();
    const std::vector<qov::agent::convo::ConversationEntry> entries = qov::agent::convo::scan_conversations();
    const long peak = status_kb("VmHWM");
    if (entries.size() != expected) std::fprintf(stderr, "listed %zu of %zu\n", entries.size(), expected);
    return static_cast<double>(peak - before) / 1024.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ListBesideBigConversation(benchmark::State& state) {
    const char* mb = std::getenv("QOV_BENCH_CONVO_MB");
    const std::size_t big_mb = mb ? std::strtoul(mb, nullptr, 10) : 1024;
    const fs::path root = fs::temp_directory_path() / ("qov-list-memory-bench-" + std::to_string(::getpid()));
    const fs::path without = root / "without", with = root / "with";
    for (const fs::path& data : {without, with}) {
        const fs::path folder = conversations_of(data);
        (void)qov::agent::convo::write_conversation_record(folder / "small.json", conversation("small", 0));
    }
    const fs::path big = conversations_of(with) / "big.json";
    (void)qov::agent::convo::write_conversation_record(big, conversation("big", big_mb));
    std::vector<double> peak_without, peak_with;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            peak_without.push_back(listing_peak_mb(without, 1));
            peak_with.push_back(listing_peak_mb(with, 2));
        }
    }
    std::vector<double> above;
    for (std::size_t i = 0; i < peak_with.size(); ++i) above.push_back(peak_with[i] - peak_without[i]);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(big)) / (1u << 20);
    state.counters["peak_without_MB_med"] = median(peak_without);
    state.counters["peak_with_MB_med"] = median(peak_with);
    state.counters["above_MB_min"] = *std::min_element(above.begin(), above.end());
    state.counters["above_MB_med"] = median(above);
    state.counters["above_MB_max"] = *std::max_element(above.begin(), above.end());
    fs::remove_all(root);
}
BENCHMARK(BM_ListBesideBigConversation)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

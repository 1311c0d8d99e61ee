// bench/records_bench.cpp
// Reading and writing a conversation document of about 5 MB, the size a long
// agent session with tool output reaches, beside nlohmann-json's parse and
// dump of the same text (the write's goal: at least as fast as the dump).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/src/records/conversation.hpp"
#include "bench/chat_exchange.hpp"

namespace {

// 5u << 20 is 5,242,880 bytes; long_conversation() compares an estimated size with it, not the
// length of the final text.
constexpr std::size_t kDocumentBytes = 5u << 20;

// Serialises one exchange once and multiplies by the number of copies, which avoids serialising
// the growing document on each pass. At 20,000 bytes an exchange, the loop stops at 263 copies.
// The measured size includes the title and other outer fields, so the estimate counts those once
// per copy. The exchange must hold at least one item, or the division is by zero.
qov::records::SavedConversation long_conversation() {
    qov::records::SavedConversation c;
    c.title = "A long session";
    c.created_epoch = 1765000000;
    c.items = qov::bench::chat_exchange(12.5f);
    const std::size_t per_exchange = qov::records::serialize_saved_conversation(c).size();
    // A separate copy, because a vector's insert may not take a range from the vector itself.
    const std::vector<qov::records::ChatItem> one = c.items;
    while (c.items.size() / one.size() * per_exchange < kDocumentBytes)
        c.items.insert(c.items.end(), one.begin(), one.end());
    return c;
}

// Built on the first call and then shared, so the benchmarks all work from the same bytes and the
// returned reference stays valid.
const std::string& document() {
    static const std::string text = qov::records::serialize_saved_conversation(long_conversation());
    return text;
}

void BM_ReadConversation(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto read = qov::records::parse_saved_conversation(text);
        benchmark::DoNotOptimize(read);
        if (!read) state.SkipWithError(read.error().detail.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadConversation)->Unit(benchmark::kMillisecond);

void BM_WriteConversation(benchmark::State& state) {
    // Parsed before the loop, so only the serialising is timed.
    const auto read = qov::records::parse_saved_conversation(document());
    for (auto _ : state) {
        std::string text = qov::records::serialize_saved_conversation(*read);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteConversation)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = document();
    // The parsed tree is a temporary, so freeing it is timed too, as it is in BM_ReadConversation.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    const nlohmann::json parsed = nlohmann::json::parse(document());
    for (auto _ : state) {
        std::string text = parsed.dump(2);
        benchmark::DoNotOptimize(text);
    }
    // Counts the source document's bytes, not the dump's own length, so this rate and
    // BM_WriteConversation's share one base.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

} // namespace

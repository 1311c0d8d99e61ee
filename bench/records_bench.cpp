// bench/records_bench.cpp
// Reading and writing a conversation document of about 5 MB, the size a long
// agent session with tool output reaches.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/src/records/conversation.hpp"

namespace {

constexpr std::size_t kDocumentBytes = 5u << 20;

// One exchange: a prompt, an answer with usage, a tool call with output, a
// diff and a shell command.
std::vector<qov::records::ChatItem> exchange() {
    using qov::records::ChatItem;
    qov::records::UsageView usage;
    usage.model = "model-1";
    usage.prompt_tokens = 12345;
    usage.total_ms = 98765;
    usage.context_used_pct = 12.5f;
    const std::string answer = std::string(600, 'a') + "\n```cpp\nint main() { return \"x\"[0]; }\n```\n";
    return {
        ChatItem{ChatItem::User{"please look at src/main.cpp and fix the \"build\""}},
        ChatItem{ChatItem::Assistant{.text = answer, .thinking = "hmm", .done = true, .usage = usage, .think_secs = 1.25f}},
        ChatItem{ChatItem::Tool{"Run", "make -j8", qov::records::ToolStatus::Ok, std::string(2000, 'o')}},
        ChatItem{ChatItem::Diff{"src/main.cpp", 2, 1, {{-1, "int x = 1;"}, {1, "int x = 2;"}, {1, "\tint y;"}}}},
        ChatItem{ChatItem::Shell{"ls", "a\nb\n", 0}},
    };
}

qov::records::SavedConversation long_conversation() {
    qov::records::SavedConversation c;
    c.title = "A long session";
    c.created_epoch = 1765000000;
    c.items = exchange();
    const std::size_t per_exchange = qov::records::serialize_saved_conversation(c).size();
    const std::vector<qov::records::ChatItem> one = c.items;
    while (c.items.size() / one.size() * per_exchange < kDocumentBytes)
        c.items.insert(c.items.end(), one.begin(), one.end());
    return c;
}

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
    const auto read = qov::records::parse_saved_conversation(document());
    for (auto _ : state) {
        std::string text = qov::records::serialize_saved_conversation(*read);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteConversation)->Unit(benchmark::kMillisecond);

} // namespace

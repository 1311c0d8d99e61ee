// bench/chat_exchange.hpp
#pragma once
#include <string>
#include <vector>

#include "app/src/records/chat_item.hpp"

namespace qov::bench {

// One exchange of a long agent session: a prompt, an answer with usage, a
// tool call with output, a diff and a shell command. Repeated, it makes the
// transcripts the benches read and write.
inline std::vector<records::ChatItem> chat_exchange(float context_used_pct = 0.0f) {
    using records::ChatItem;
    records::UsageView usage;
    usage.model = "model-1";
    usage.prompt_tokens = 12345;
    usage.total_ms = 98765;
    usage.context_used_pct = context_used_pct;
    const std::string answer = std::string(600, 'a') + "\n```cpp\nint main() { return \"x\"[0]; }\n```\n";
    return {
        ChatItem{ChatItem::User{"please look at src/main.cpp and fix the \"build\""}},
        ChatItem{ChatItem::Assistant{.text = answer, .thinking = "hmm", .done = true, .usage = usage, .think_secs = 1.25f}},
        ChatItem{ChatItem::Tool{"Run", "make -j8", records::ToolStatus::Ok, std::string(2000, 'o')}},
        ChatItem{ChatItem::Diff{"src/main.cpp", 2, 1, {{-1, "int x = 1;"}, {1, "int x = 2;"}, {1, "\tint y;"}}}},
        ChatItem{ChatItem::Shell{"ls", "a\nb\n", 0}},
    };
}

} // namespace qov::bench

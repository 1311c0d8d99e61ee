// bench/agent_transcript_bench.cpp
// Frames of a 2,000- and a 20,000-item agent transcript, headless: at rest
// after warm-up, and while an answer streams into its end. A third of the
// answers are long markdown. Goal: the longer one's frames within 1.5× of
// the shorter one's.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"

namespace {

using qov::records::ChatItem;

constexpr int kLongAnswers = 200;

std::string long_answer(int n) {
    std::string text = "## Answer " + std::to_string(n) + "\n\n";
    for (int p = 0; p < 12; ++p)
        text += "The parser reads one token at a time and keeps the position of the last good one, so an error "
                "can point at the right column. Paragraph " + std::to_string(p) + ".\n\n";
    return text;
}

std::vector<ChatItem> big_transcript(int item_count) {
    std::vector<ChatItem> items;
    int answers = 0, long_answers = 0;
    while (static_cast<int>(items.size()) < item_count - 1) {
        const std::size_t i = items.size();
        switch (i % 10) {
        case 0: items.push_back({ChatItem::User{"question " + std::to_string(i)}}); break;
        case 1:
        case 2:
        case 3:
            items.push_back({ChatItem::Tool{"Read", "src/file" + std::to_string(i) + ".cpp",
                                            qov::records::ToolStatus::Ok, "line one\nline two\nline three\n"}});
            break;
        case 4: items.push_back({ChatItem::Diff{"src/a.cpp", 4, 2, {{1, "int a = 1;"}, {-1, "int a = 0;"}}}}); break;
        case 5: items.push_back({ChatItem::Notice{"▸ Step — reading the parser"}}); break;
        case 6: items.push_back({ChatItem::Shell{"ls", "a\nb\nc\n", 0}}); break;
        default: {
            ChatItem::Assistant a;
            // Long answers spread over the whole transcript, so the end shows some.
            const bool is_long = answers++ % 3 == 0 && long_answers < kLongAnswers;
            a.text = is_long ? long_answer(long_answers++) : "A short answer.";
            a.done = true;
            items.push_back({a});
        }
        }
    }
    items.push_back({ChatItem::Assistant{}});
    return items;
}

void BM_TranscriptFrameAtRest(benchmark::State& state) {
    qov::ui::HeadlessContext ui(ImVec2(1280, 800));
    qov::agent::ui::transcript::test::TranscriptHost host;
    host.items = big_transcript(static_cast<int>(state.range(0)));
    host.size = ImVec2(1000, 700);
    host.frames(ui, 10);  // warm-up: fonts baked, visible rows measured
    for (auto _ : state) ui.frame(host.drawer());
    state.counters["items"] = static_cast<double>(host.items.size());
}
BENCHMARK(BM_TranscriptFrameAtRest)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_TranscriptFrameWhileStreaming(benchmark::State& state) {
    qov::ui::HeadlessContext ui(ImVec2(1280, 800));
    qov::agent::ui::transcript::test::TranscriptHost host;
    host.items = big_transcript(static_cast<int>(state.range(0)));
    host.size = ImVec2(1000, 700);
    host.frames(ui, 10);
    auto& streaming = std::get<ChatItem::Assistant>(host.items.back().value);
    int token = 0;
    for (auto _ : state) {
        // 20 KB streamed, then start over, so the frame cost stays that of a big answer.
        if (streaming.text.size() > 20'000) streaming.text.clear();
        streaming.text += (++token % 12 == 0) ? "word\n\n" : "word ";
        host.scroll.scroll_to_end = true;
        ui.frame(host.drawer());
    }
}
BENCHMARK(BM_TranscriptFrameWhileStreaming)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

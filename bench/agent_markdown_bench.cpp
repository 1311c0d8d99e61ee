// bench/agent_markdown_bench.cpp
// Headless frames of agent answers drawn through the markdown view: 200 long
// finished answers in one scrolled column (every one drawn, none culled), and
// a 20 KB answer growing by one token a frame, and a finished answer that is
// one unbroken 4 MB word (base64, a data URL). Goal for the last: a frame
// well under 16 ms once the answer has been laid out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/src/agent/ui/transcript/assistant.hpp"
#include "ui/src/headless.hpp"

namespace {

using namespace qov;

constexpr int kAnswers = 200;
constexpr std::size_t kStreamedBytes = 20'000;

std::string long_answer(int n) {
    std::string text = "## Answer " + std::to_string(n) + "\n\n";
    for (int p = 0; p < 4; ++p)
        text += "The **build** fails because `CMAKE_CXX_STANDARD` is set *after* the targets; see "
                "https://cmake.org/docs and [notes](http://localhost/notes). More words to wrap the line "
                "across the column a few times over.\n\n";
    text += "- one\n- two\n  1. nested\n\n| a | b |\n|---|--:|\n| x | 1 |\n| y | 2 |\n\n";
    text += "```cpp\nint main() { return " + std::to_string(n) + "; }\n```\n";
    return text;
}

void draw_column(ui::Frame& f, agent_ui::MarkdownCache& cache, std::vector<records::ChatItem::Assistant>& items) {
    if (f.begin_area(ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(900, 1000)))) {
        ImGui::BeginChild("scroll", ImVec2(900, 1000));
        for (std::size_t i = 0; i < items.size(); ++i)
            agent_ui::draw_assistant_item(f, cache, items[i], agent_ui::AssistantView{1, i, false});
        ImGui::EndChild();
    }
    f.end_area();
}

void BM_TwoHundredAnswers(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    agent_ui::MarkdownCache cache;
    std::vector<records::ChatItem::Assistant> items(kAnswers);
    for (int i = 0; i < kAnswers; ++i) items[i].text = long_answer(i), items[i].done = true;
    for (int warm = 0; warm < 5; ++warm) ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
    for (auto _ : state) ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
}
BENCHMARK(BM_TwoHundredAnswers)->Unit(benchmark::kMillisecond);

void BM_StreamingAnswer(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    agent_ui::MarkdownCache cache;
    std::string full;
    for (int i = 0; full.size() < kStreamedBytes; ++i) full += long_answer(i);
    std::vector<records::ChatItem::Assistant> items(1);
    items[0].thinking = "thinking about it";
    // The last 2 KB arrive again and again, so every frame holds close to 20 KB.
    const std::size_t from = full.size() - 2000;
    std::size_t at = from;
    for (auto _ : state) {
        at = at + 7 >= full.size() ? from : at + 7;
        items[0].text.assign(full, 0, at);
        ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
    }
}
BENCHMARK(BM_StreamingAnswer)->Unit(benchmark::kMillisecond);

void BM_FourMegabyteWord(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    agent_ui::MarkdownCache cache;
    std::vector<records::ChatItem::Assistant> items(1);
    items[0].text = "data:" + std::string(4u << 20, 'Q');
    items[0].done = true;
    ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
    for (auto _ : state) ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
}
BENCHMARK(BM_FourMegabyteWord)->Unit(benchmark::kMillisecond);

} // namespace

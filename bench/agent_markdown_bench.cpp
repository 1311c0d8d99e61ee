// bench/agent_markdown_bench.cpp
// Headless frames of agent answers drawn through the markdown view: 200 long
// finished answers in one scrolled column (every one drawn, none culled), the
// first frame of 200 rich answers with nothing cached (goal: at most 3× the
// time cmark-gfm takes to parse the same texts, timed in the same run:
// counter "cmark_ratio"), and
// a 20 KB answer growing by one token a frame, and a finished answer that is
// one unbroken 4 MB word (base64, a data URL). Goal for the last: a frame
// well under 16 ms once the answer has been laid out.
#include <benchmark/benchmark.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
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

// An answer with a bit of everything and a block of code of some length.
std::string rich_answer(int n) {
    std::string text = long_answer(n);
    text += "And the fix:\n\n```cpp\n#include <vector>\n\n// Sums the values past the first.\n";
    text += "int sum_tail(const std::vector<int>& values) {\n    int total = " + std::to_string(n) + ";\n";
    text += "    for (std::size_t i = 1; i < values.size(); ++i) {\n        if (values[i] < 0) continue;\n";
    text += "        total += values[i] * 2; // \"doubled\"\n    }\n    return total;\n}\n```\n\n";
    text += "```python\ndef tail(xs):\n    return [x for x in xs[1:] if x >= 0]\n```\n\nThat is all.\n";
    return text;
}

void draw_column(ui::Frame& f, markdown_view::MarkdownCache& cache, std::vector<records::ChatItem::Assistant>& items) {
    if (f.begin_area(ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(900, 1000)))) {
        ImGui::BeginChild("scroll", ImVec2(900, 1000));
        for (std::size_t i = 0; i < items.size(); ++i)
            agent::ui::transcript::draw_assistant_item(f, cache, items[i], agent::ui::transcript::AssistantView{1, i, false});
        ImGui::EndChild();
    }
    f.end_area();
}

void BM_TwoHundredAnswers(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    markdown_view::MarkdownCache cache;
    std::vector<records::ChatItem::Assistant> items(kAnswers);
    for (int i = 0; i < kAnswers; ++i) items[i].text = long_answer(i), items[i].done = true;
    for (int warm = 0; warm < 5; ++warm) ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
    for (auto _ : state) ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
}
BENCHMARK(BM_TwoHundredAnswers)->Unit(benchmark::kMillisecond);

double cmark_parse_seconds(const std::vector<records::ChatItem::Assistant>& items) {
    cmark_gfm_core_extensions_ensure_registered();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& item : items) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        for (const char* name : {"table", "strikethrough"})
            if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser, ext);
        cmark_parser_feed(parser, item.text.data(), item.text.size());
        cmark_node* doc = cmark_parser_finish(parser);
        benchmark::DoNotOptimize(doc);
        cmark_node_free(doc);
        cmark_parser_free(parser);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first frame after the answers arrive: nothing parsed, laid out or
// highlighted yet. Fonts and grammars are warm, as after any earlier answer.
void BM_TwoHundredRichAnswersCold(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    std::vector<records::ChatItem::Assistant> items(kAnswers);
    for (int i = 0; i < kAnswers; ++i) items[i].text = rich_answer(i), items[i].done = true;
    {
        markdown_view::MarkdownCache warm;
        for (int frame = 0; frame < 5; ++frame) ui.frame([&](ui::Frame& f) { draw_column(f, warm, items); });
    }
    std::vector<double> ratios;
    for (auto _ : state) {
        markdown_view::MarkdownCache cache;
        const auto start = std::chrono::steady_clock::now();
        ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        ratios.push_back(ours / cmark_parse_seconds(items));
        state.ResumeTiming();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["cmark_ratio"] = ratios[ratios.size() / 2];
    state.counters["cmark_ratio_min"] = ratios.front();
}
BENCHMARK(BM_TwoHundredRichAnswersCold)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_StreamingAnswer(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    markdown_view::MarkdownCache cache;
    std::string full;
    for (int i = 0; full.size() < kStreamedBytes; ++i) full += long_answer(i);
    std::vector<records::ChatItem::Assistant> items(1);
    items[0].thinking = "thinking about it";
    // The last 2 KB arrive again and again, so every frame holds close to 20 KB.
    const std::size_t from = full.size() - 2000;
    std::size_t at = from;
    for (auto _ : state) {
        at = at + 7 >= full.size() ? from : at + 7;
        items[0].text = std::string_view(full).substr(0, at);
        ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
    }
}
BENCHMARK(BM_StreamingAnswer)->Unit(benchmark::kMillisecond);

void BM_FourMegabyteWord(benchmark::State& state) {
    ui::HeadlessContext ui(ImVec2(900, 1000));
    markdown_view::MarkdownCache cache;
    std::vector<records::ChatItem::Assistant> items(1);
    items[0].text = "data:" + std::string(4u << 20, 'Q');
    items[0].done = true;
    ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
    for (auto _ : state) ui.frame([&](ui::Frame& f) { draw_column(f, cache, items); });
}
BENCHMARK(BM_FourMegabyteWord)->Unit(benchmark::kMillisecond);

} // namespace

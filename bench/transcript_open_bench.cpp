// bench/transcript_open_bench.cpp
// Opening a long conversation, headless: a 20,000-item transcript whose end
// is long markdown answers (prose, lists, a table, highlighted code), drawn
// from a cold start (nothing laid out, nothing measured) until every row in
// view is laid out. Each iteration's time is its longest frame (thread CPU
// time); the counters
// give the mean first frame, the frames it took to settle and the worst
// frame of all. Goal: with the per-frame layout budget no frame passes
// 16 ms; the bench also runs with the budget off, as the transcript drew
// before. Arguments: paragraphs per answer (its code block has three lines
// per paragraph).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <time.h>

#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"

namespace {

using qov::records::ChatItem;
// The frame's own work, by the thread's CPU clock: the shared machine the
// bench runs on would add other programs' time to a wall clock.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string long_answer(int n, int paragraphs) {
    std::string text = "## Answer " + std::to_string(n) + "\n\n";
    for (int p = 0; p < paragraphs; ++p)
        text += "The **build** fails because `CMAKE_CXX_STANDARD` is set *after* the targets; see "
                "https://cmake.org/docs and [notes](http://localhost/notes). More words to wrap the line "
                "across the column a few times over, paragraph " + std::to_string(p) + ".\n\n";
    text += "- one\n- two\n  1. nested\n\n| a | b |\n|---|--:|\n| x | 1 |\n| y | 2 |\n\n```cpp\n";
    for (int line = 0; line < 3 * paragraphs; ++line)
        text += "int value_" + std::to_string(line) + " = compute(" + std::to_string(n) + ", \"text\");  // note\n";
    text += "```\n";
    return text;
}

// 20,000 items: prompts, tool calls and short answers, ending in 200 long answers.
std::vector<ChatItem> long_conversation(int paragraphs) {
    std::vector<ChatItem> items;
    while (items.size() < 19'600) {
        const std::size_t i = items.size();
        if (i % 4 == 0) items.push_back({ChatItem::User{"question " + std::to_string(i)}});
        else if (i % 4 == 1) items.push_back({ChatItem::Tool{"Read", "src/f.cpp", qov::records::ToolStatus::Ok, "x\n"}});
        else items.push_back({ChatItem::Assistant{.text = "A short answer.", .done = true}});
    }
    for (int n = 0; n < 200; ++n) {
        items.push_back({ChatItem::User{"and then " + std::to_string(n) + "?"}});
        items.push_back({ChatItem::Assistant{.text = long_answer(n, paragraphs), .done = true}});
    }
    return items;
}

struct Opened {
    double first_ms = 0, longest_ms = 0;
    int frames = 0;
};

// Frames of one opening, until three in a row have nothing waiting.
Opened open_once(qov::ui::HeadlessContext& ui, const std::vector<ChatItem>& items, std::uint64_t pane,
                 std::chrono::microseconds budget) {
    qov::agent::ui::transcript::test::TranscriptHost host;
    host.items = items;
    host.pane_id = pane;  // a pane of its own: nothing laid out or measured yet
    host.size = ImVec2(1000, 700);
    host.layout_budget = budget;
    Opened opened;
    for (int settled = 0; settled < 3 && opened.frames < 200; ++opened.frames) {
        const double start = thread_ms();
        ui.frame(host.drawer());
        const double ms = thread_ms() - start;
        if (opened.frames == 0) opened.first_ms = ms;
        opened.longest_ms = std::max(opened.longest_ms, ms);
        settled = host.last.waiting_rows == 0 ? settled + 1 : 0;
    }
    return opened;
}

void open_conversation(benchmark::State& state, std::chrono::microseconds budget) {
    const std::vector<ChatItem> items = long_conversation(static_cast<int>(state.range(0)));
    qov::ui::HeadlessContext ui(ImVec2(1280, 800));
    std::uint64_t pane = 100;
    // Once per process, not per opening: the fonts' glyphs and the grammar.
    open_once(ui, items, ++pane, budget);
    double first_ms = 0, frames = 0, worst_ms = 0;
    for (auto _ : state) {
        const Opened opened = open_once(ui, items, ++pane, budget);
        first_ms += opened.first_ms;
        frames += opened.frames;
        worst_ms = std::max(worst_ms, opened.longest_ms);
        state.SetIterationTime(opened.longest_ms / 1000.0);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first_ms / runs;
    state.counters["frames"] = frames / runs;
    state.counters["worst_frame_ms"] = worst_ms;
}

void BM_OpenLongConversation(benchmark::State& state) { open_conversation(state, qov::agent::ui::transcript::kLayoutBudget); }
void BM_OpenLongConversationNoBudget(benchmark::State& state) {
    open_conversation(state, std::chrono::microseconds(std::chrono::hours(1)));
}
BENCHMARK(BM_OpenLongConversation)->Arg(4)->Arg(24)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenLongConversationNoBudget)->Arg(4)->Arg(24)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

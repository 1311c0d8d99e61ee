// bench/tools_tabs_bench.cpp
// Headless frames of the tools panel's tabs: the explorer with one expanded
// folder of 50,000 entries, and the search tab showing 500 highlighted hits
// in 25 files. The goal for each is 2 ms a frame after warm-up.
#include <benchmark/benchmark.h>

#include <string>

#include "app/src/tools/view/explorer_view.hpp"
#include "app/src/tools/view/search_view.hpp"
#include "ui/src/headless.hpp"

namespace {

namespace fs = std::filesystem;
constexpr ImVec2 kScreen(1400, 900);
const qov::ui::Rect kBody{ImVec2(0, 40), ImVec2(320, 900)};

// Shared by both benchmarks: draw runs once a frame inside an open area, and the ten warm-up
// frames stay outside the timing. The callers' lambdas hold their locals by reference, which works
// because every frame is finished before this returns.
template <class Draw> void run_frames(benchmark::State& state, Draw draw) {
    qov::ui::HeadlessContext ui(kScreen);
    // Within kBody, so the pointer is over the tab being drawn.
    ui.mouse_move(ImVec2(120, 400));
    auto frame = [&](qov::ui::Frame& f) {
        f.begin_area(qov::ui::area("central", qov::ui::Layer::Background).at(ImVec2(0, 0)).sized(kScreen));
        draw(f);
        f.end_area();
    };
    for (int i = 0; i < 10; ++i) ui.frame(frame);  // warm-up: fonts baked, rows walked once
    for (auto _ : state) ui.frame(frame);
}

void explorer_frame(benchmark::State& state) {
    qov::tools::ExplorerState explorer;
    explorer.root = "/project";
    qov::tools::FolderListing root{{{"big", "big", true}}, "/project"};
    qov::tools::FolderListing big;
    big.canonical = "/project/big";
    for (int i = 0; i < 50000; ++i) {
        // Every third name ends in .rs: file_0.rs, file_1.md, file_2.md, file_3.rs.
        const std::string name = "file_" + std::to_string(i) + (i % 3 == 0 ? ".rs" : ".md");
        big.entries.push_back({name, name, false});
    }
    // The listings are put in the cache by hand, under the same paths that root and expanded use;
    // a key spelled differently would not match them. Both locals are moved from here and not read
    // again.
    explorer.listing_cache["/project"] = std::move(root);
    explorer.listing_cache["/project/big"] = std::move(big);
    explorer.expanded.insert("/project/big");
    run_frames(state, [&](qov::ui::Frame& f) { benchmark::DoNotOptimize(qov::tools::view::draw_explorer_tab(f, explorer, kBody)); });
}
BENCHMARK(explorer_frame)->Unit(benchmark::kMicrosecond);

void search_frame(benchmark::State& state) {
    qov::tools::ProjectFiles files;
    files.explorer.root = "/project";
    // Both fields get the same text, so the query does not differ from the last one searched.
    files.search.query = files.search.last_search = "needle";
    for (int i = 0; i < 500; ++i)
        files.search.hits.push_back({"src/module_" + std::to_string(i / 20) + ".rs",
                                     "let needle_" + std::to_string(i) + " = find(needle, haystack); // needle", 
                                     static_cast<std::uint64_t>(i + 1)});
    bool focus = false;
    // A fixed time, the same for each frame, so no time passes for the tab between frames.
    const qov::platform::SteadyTime now{};
    run_frames(state, [&](qov::ui::Frame& f) {
        benchmark::DoNotOptimize(qov::tools::view::draw_search_tab(f, files, kBody, focus, now));
    });
}
BENCHMARK(search_frame)->Unit(benchmark::kMicrosecond);

} // namespace

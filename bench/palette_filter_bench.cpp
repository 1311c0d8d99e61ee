// bench/palette_filter_bench.cpp
// The palette ranks everything once a frame while it is open: 4,000 project
// files and 30 conversations, goal under 1 ms a query.
#include <benchmark/benchmark.h>

#include <string>

#include "app/src/palette/palette_filter.hpp"
#include "bench/lcg.hpp"

namespace {

// The generator starts from its fixed seed on each call, so every run ranks the same paths.
qov::palette::PaletteState project_state() {
    qov::palette::PaletteState state;
    qov::bench::Lcg lcg;
    // The bounds 8, 9 and 6 passed to next() below are the lengths of these three arrays. Change
    // them together: a bound too large reads past an array, one too small never picks its last
    // entries.
    const char* folders[] = {"src", "src/app", "src/core", "tests", "docs", "scripts", "lib/vendor", "assets/icons"};
    const char* stems[] = {"main", "palette", "filter", "widget", "render", "config", "parser", "buffer", "window"};
    const char* exts[] = {".cpp", ".hpp", ".md", ".json", ".py", ".ts"};
    for (int i = 0; i < 4000; ++i)
        state.project_files.push_back(std::string(folders[lcg.next(8)]) + "/" + stems[lcg.next(9)] + "_" +
                                      std::to_string(i) + exts[lcg.next(6)]);
    for (int i = 0; i < 30; ++i)
        state.conversations.push_back({"/c/" + std::to_string(i) + ".json", "Fix the render loop " + std::to_string(i), "now"});
    return state;
}

void BM_FilterPalette(benchmark::State& bench) {
    qov::palette::PaletteState state = project_state();
    // "zzq" occurs in no generated path or title, while "fix" is in every conversation title but
    // for case.
    const char* queries[] = {"pal", "src/app/wid", "rend", "zzq", "fix"};
    std::size_t i = 0;
    for (auto _ : bench) {
        // The queries take turns, the sixth iteration starting again at "pal", so the reported
        // time is an average over the five.
        state.query = queries[i++ % std::size(queries)];
        benchmark::DoNotOptimize(qov::palette::filter_palette(state));
    }
}
BENCHMARK(BM_FilterPalette)->Unit(benchmark::kMicrosecond);

} // namespace

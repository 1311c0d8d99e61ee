// bench/tab_bar_bench.cpp
// One headless frame of the vertical tab bar listing 400 rows (100 tabs of 4
// panes, half of them agents, every fourth with a branch): the goal is 2 ms
// after warm-up.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/src/app/vertical_tabs/tab_bar.hpp"
#include "ui/src/headless.hpp"

namespace {

// The rows, the settings and the bar's state are built once, before the timed loop, and carry over
// from frame to frame, so an iteration measures one frame and none of the set-up.
void tab_bar_frame(benchmark::State& state) {
    std::vector<qov::app::TabRow> rows;
    for (std::size_t tab = 0; tab < 100; ++tab)
        for (std::size_t pane = 0; pane < 4; ++pane) {
            qov::app::TabRow row;
            row.title = "cargo build --release in session " + std::to_string(tab * 4 + pane);
            row.directory = "~/src/project_" + std::to_string(tab);
            if (pane == 0) row.branch = "feature/branch-" + std::to_string(tab);
            row.tab_index = tab;
            // Unique over all the rows, as each tab has four panes: tab 2, pane 3 gives 11, and
            // the last row gets 399. The number in the title is the same one.
            row.pane_id = tab * 4 + pane;
            row.pane_count = 4;
            row.is_agent = pane % 2 == 0;
            // Runs 0, 1, 2, 0 over a tab's panes, so the two agents, panes 0 and 2, differ in
            // activity.
            row.activity = static_cast<std::uint8_t>(pane % 3);
            row.focused = tab == 0 && pane == 0;
            rows.push_back(std::move(row));
        }
    qov::records::TabSettings settings;
    std::string search, rename_text;
    std::optional<std::uint64_t> hovered;
    bool options_open = false, holds_keys = false;
    qov::ui::HeadlessContext ui(ImVec2(1400, 900));
    // Inside the bar's rectangle below, so the pointer rests over the bar in every frame.
    ui.mouse_move(ImVec2(100, 300));
    auto frame = [&](qov::ui::Frame& f) {
        f.begin_area(qov::ui::area("central", qov::ui::Layer::Background).at(ImVec2(0, 0)).sized(ImVec2(1400, 900)));
        qov::app::RenameArgs rename{std::nullopt, rename_text};
        benchmark::DoNotOptimize(qov::app::show_vertical_tab_bar(
            f, qov::ui::Rect{ImVec2(0, 40), ImVec2(250, 900)}, rows, qov::app::TabBarState{search, hovered, options_open},
            settings, rename, holds_keys));
        f.end_area();
    };
    for (int i = 0; i < 10; ++i) ui.frame(frame);  // warm-up: fonts baked, layout measured
    for (auto _ : state) ui.frame(frame);
}
BENCHMARK(tab_bar_frame)->Unit(benchmark::kMicrosecond);

} // namespace

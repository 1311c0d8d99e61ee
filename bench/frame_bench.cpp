// bench/frame_bench.cpp
// One whole window frame, headless: 8 tabs of 4 panes each, every pane with
// finished blocks of output, the active tab drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "ui/src/headless.hpp"

namespace {

// Together 8 × 4 × 20 × 40 = 25,600 lines of output, held by 32 panes.
constexpr int kTabs = 8;
constexpr int kPanesPerTab = 4;
constexpr int kBlocksPerPane = 20;
constexpr int kLinesPerBlock = 40;

// Each line switches to green and back, so the output carries colour changes as well as text.
std::string block_output(int block) {
    std::string out;
    for (int line = 0; line < kLinesPerBlock; ++line)
        out += "\x1b[32mline " + std::to_string(line) + "\x1b[0m of block " + std::to_string(block) + " -rw-r--r-- file.txt\r\n";
    return out;
}

void fill_pane(qov::pane::Pane& pane) {
    for (int b = 0; b < kBlocksPerPane; ++b) {
        qov::shell::Block block;
        // Each pane numbers its blocks in a range of its own, from pane.id × kBlockIdsPerPane + 1
        // up. Ids stay distinct between panes as long as kBlocksPerPane does not exceed that
        // range.
        block.id = pane.id * qov::pane::kBlockIdsPerPane + static_cast<std::uint64_t>(b) + 1;
        block.command = "ls -la " + std::to_string(b);
        // Output goes in while the block is still open; finishing it with exit code 0 comes after.
        qov::shell::push_output(block, block_output(b));
        qov::shell::finish_block(block, 0);
        pane.blocks.push_back(std::move(block));
    }
}

qov::app::App make_window() {
    // HOME is pointed here before create_app runs, so that what is looked up through it does not
    // come from the user's own home.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qov-frame-bench";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("APPDATA");
    qov::app::App app = qov::app::create_app(qov::app::AppEnv{});
    // Counts from 1 because the new app is taken to hold one tab already.
    for (int t = 1; t < kTabs; ++t) qov::app::new_terminal_tab(app.ws);
    for (std::size_t t = 0; t < app.ws.tabs.size(); ++t) {
        app.ws.active_tab = t;
        // The splits act on the active tab, which is why active_tab is set first. Each adds one
        // pane, taking the tab from 1 to 4.
        qov::app::split_focused_pane(app.ws, qov::pane::SplitDir::Right);
        qov::app::split_focused_pane(app.ws, qov::pane::SplitDir::Down);
        qov::app::split_focused_pane(app.ws, qov::pane::SplitDir::Right);
        qov::app::for_each_pane(app.ws.tabs[t].root, fill_pane);
    }
    app.ws.active_tab = 0;
    return app;
}

void BM_WindowFrame(benchmark::State& state) {
    qov::ui::HeadlessContext ui(ImVec2(1600, 1000));
    qov::app::App app = make_window();
    qov::pane::FrameContext ctx;
    auto frame = [&] { ui.frame([&](qov::ui::Frame& f) { qov::app::update_frame(app, f, ctx); }); };
    for (int i = 0; i < 5; ++i) frame();  // fonts baked, areas placed
    for (auto _ : state) frame();
    // Worked out from the constants, not counted in the tree: a change to the splits above needs
    // kPanesPerTab changed too.
    state.counters["panes"] = static_cast<double>(kTabs * kPanesPerTab);
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMicrosecond);

} // namespace

// bench/pane_blocks_bench.cpp
// CPU of one window frame, headless, with one pane at 1600 x 1000 holding
// many finished blocks: short outputs, every 100th block 10,000 lines, and
// one block of 1 MB of coloured output. The view shows the same end of the
// list whatever the count, so the cost should not grow with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/pane_tree.hpp"
#include "ui/src/headless.hpp"

namespace {

constexpr int kLongBlockEvery = 100;
constexpr int kLongBlockLines = 10'000;
constexpr std::size_t kColouredBytes = 1 << 20;

std::string short_output(int block) {
    return "\x1b[32mok\x1b[0m step " + std::to_string(block) + "\r\n-rw-r--r-- 1 user user 120 notes.txt\r\n";
}

std::string long_output() {
    std::string out;
    for (int line = 0; line < kLongBlockLines; ++line) out += "line " + std::to_string(line) + " of a long listing\r\n";
    return out;
}

std::string coloured_output() {
    std::string out;
    for (int line = 0; out.size() < kColouredBytes; ++line)
        out += "\x1b[3" + std::to_string(1 + line % 6) + "mcoloured " + std::to_string(line) +
               "\x1b[0m plain tail of the line\r\n";
    return out;
}

void fill_pane(qov::pane::Pane& pane, int blocks) {
    const std::string long_text = long_output();
    for (int b = 0; b < blocks; ++b) {
        qov::shell::Block block;
        block.id = pane.id * qov::pane::kBlockIdsPerPane + static_cast<std::uint64_t>(b) + 1;
        block.command = "step " + std::to_string(b);
        const bool is_long = b % kLongBlockEvery == kLongBlockEvery - 1;
        qov::shell::push_output(block, b == 0 ? coloured_output() : is_long ? long_text : short_output(b));
        qov::shell::finish_block(block, 0);
        pane.blocks.push_back(std::move(block));
    }
}

void BM_PaneWithBlocks(benchmark::State& state) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qov-pane-blocks-bench";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("APPDATA");
    qov::ui::HeadlessContext ui(ImVec2(1600, 1000));
    qov::app::App app = qov::app::create_app(qov::app::AppEnv{});
    qov::app::for_each_pane(app.ws.tabs[0].root,
                            [&](qov::pane::Pane& pane) { fill_pane(pane, static_cast<int>(state.range(0))); });
    qov::pane::FrameContext ctx;
    auto frame = [&] { ui.frame([&](qov::ui::Frame& f) { qov::app::update_frame(app, f, ctx); }); };
    for (int i = 0; i < 5; ++i) frame();  // fonts baked, heights measured
    for (auto _ : state) frame();
}
BENCHMARK(BM_PaneWithBlocks)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

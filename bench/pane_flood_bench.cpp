// bench/pane_flood_bench.cpp
// Nine panes of one tab, each running a `cat` of a coloured build log at
// once, drawn in headless frames paced as the window paces them. Reports the
// worst and the median frame while they stream (goal: the worst within
// 50 ms), the worst frame's own CPU time (far below its wall time: the frame
// waited for a core, not on work), the frames drawn, and MB/s over all panes. The size per pane in MB
// is the argument.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/run_command.hpp"
#include "bench/paced_frames.hpp"
#include "ui/src/headless.hpp"

namespace {

constexpr int kPanes = 9;

std::filesystem::path output_file(std::size_t megabytes) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qov-pane-flood-" + std::to_string(megabytes) + ".txt");
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= megabytes << 20) return path;
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i) {
        chunk += i % 4 == 0 ? "\x1b[1;31merror\x1b[0m src/unit_" + std::to_string(i) + ".cpp:12: \x1b[33mexpected ';'\x1b[0m\n"
                            : "[" + std::to_string(i) + "/9000] building object src/unit_" + std::to_string(i) + ".o\n";
    }
    for (std::size_t written = 0; written < megabytes << 20; written += chunk.size()) out << chunk;
    return path;
}

double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool any_running(qov::app::App& app) {
    bool running = false;
    qov::app::for_each_pane(app.ws.tabs[0].root, [&](qov::pane::Pane& p) { running = running || p.session; });
    return running;
}

void BM_NinePanesFlood(benchmark::State& state) {
    const auto file = output_file(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qov-pane-flood-bench";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    qov::ui::HeadlessContext ui(ImVec2(1600, 1000));
    qov::app::App app = qov::app::create_app(qov::app::AppEnv{});
    for (int i = 1; i < kPanes; ++i) qov::app::split_focused_pane(app.ws, i % 2 == 0 ? qov::pane::SplitDir::Down : qov::pane::SplitDir::Right);
    std::vector<qov::pane::Pane*> panes;
    qov::app::for_each_pane(app.ws.tabs[0].root, [&](qov::pane::Pane& p) { panes.push_back(&p); });
    qov::pane::FrameContext ctx;
    auto frame = [&] { ui.frame([&](qov::ui::Frame& f) { qov::app::update_frame(app, f, ctx); }); };
    for (int i = 0; i < 5; ++i) frame();
    qov::bench::PacedFrames paced;
    using Clock = std::chrono::steady_clock;
    // A first run of the file's start bakes its glyphs, a one-time cost.
    const std::string start = "head -c 65536 '" + file.string() + "'";
    for (qov::pane::Pane* pane : panes) qov::pane::run_command_in_pane(*pane, start, ctx);
    while (any_running(app)) {
        const auto began = Clock::now();
        frame();
        paced.wait_after(began, ui.repaint_wait());
    }
    for (auto _ : state) {
        const std::string command = "cat '" + file.string() + "'";
        const auto start = Clock::now();
        for (qov::pane::Pane* pane : panes) qov::pane::run_command_in_pane(*pane, command, ctx);
        std::vector<double> frame_ms;
        double worst_ms = 0, worst_cpu_ms = 0;
        while (any_running(app)) {
            const auto began = Clock::now();
            const double cpu_began = thread_cpu_ms();
            frame();
            frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            if (frame_ms.back() > worst_ms) {
                worst_ms = frame_ms.back();
                worst_cpu_ms = thread_cpu_ms() - cpu_began;
            }
            paced.wait_after(began, ui.repaint_wait());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::sort(frame_ms.begin(), frame_ms.end());
        state.counters["panes"] = static_cast<double>(panes.size());
        state.counters["frames"] = static_cast<double>(frame_ms.size());
        state.counters["worst_frame_ms"] = frame_ms.empty() ? 0 : frame_ms.back();
        state.counters["worst_frame_cpu_ms"] = worst_cpu_ms;
        state.counters["median_frame_ms"] = frame_ms.empty() ? 0 : frame_ms[frame_ms.size() / 2];
        state.counters["MB_per_s"] =
            static_cast<double>(std::filesystem::file_size(file) * panes.size()) / 1e6 / seconds;
    }
}

BENCHMARK(BM_NinePanesFlood)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

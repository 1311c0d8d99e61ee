// bench/prompt_folder_bench.cpp
// Typing into a terminal pane's prompt, one key a frame, in a folder of
// 300,000 files: the path completion lists the folder, which must never hold
// up a frame. Whole headless frames; QOV_DEBUG_LOG names a file, so the
// slow-frame log counts every frame of 250 ms or more. Goal: no slow frame,
// the longest frame well under one refresh.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/history/completion.hpp"
#include "bench/lcg.hpp"
#include "ui/src/headless.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300'000;

// Made once and kept: writing 300,000 names takes a while.
fs::path big_folder() {
    const fs::path folder = fs::temp_directory_path() / "qov-prompt-folder-bench" / "files";
    const fs::path done = folder.parent_path() / "complete";
    if (fs::exists(done)) return folder;
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = folder / ("f" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    std::ofstream(done) << kFiles;
    return folder;
}

std::size_t slow_frames_logged(const fs::path& log) {
    std::ifstream in(log);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) lines += line.find("\"slow_frame\"") != std::string::npos;
    return lines;
}

void BM_TypingInAHugeFolder(benchmark::State& state) {
    const fs::path folder = big_folder();
    const fs::path home = folder.parent_path() / "home";
    const fs::path log = folder.parent_path() / "debug.log";
    fs::create_directories(home);
    fs::remove(log);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("QOV_DEBUG_LOG", log.c_str(), 1);
    ::unsetenv("APPDATA");

    qov::ui::HeadlessContext ui(ImVec2(1280, 800));
    qov::app::App app = qov::app::create_app(qov::app::AppEnv{});
    qov::pane::FrameContext ctx;
    qov::pane::Pane& pane = *qov::app::focused_pane(app);
    pane.cwd = folder;
    pane.focus_prompt = true;
    double longest_ms = 0;
    std::size_t frames = 0;
    auto frame = [&] {
        const auto start = std::chrono::steady_clock::now();
        ui.frame([&](qov::ui::Frame& f) { qov::app::update_frame(app, f, ctx); });
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++frames;
    };
    for (int i = 0; i < 5; ++i) frame();  // fonts baked, areas placed
    longest_ms = 0;
    frames = 0;
    qov::bench::Lcg lcg;
    for (auto _ : state) {
        // A new start of a name each round, so each round lists the folder.
        const std::string line = "ls f" + std::to_string(1000 + lcg.next(8999));
        for (char c : line) {
            ui.type_text(std::string(1, c));
            frame();
        }
        while (qov::history::path_completion_pending()) frame();
        frame();
        state.PauseTiming();
        pane.prompt.clear();
        frame();
        state.ResumeTiming();
    }
    state.counters["longest_frame_ms"] = longest_ms;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["slow_frames_logged"] = static_cast<double>(slow_frames_logged(log));
}
BENCHMARK(BM_TypingInAHugeFolder)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

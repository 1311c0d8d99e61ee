// bench/stream_bench.cpp
// `cat` of a large file in a pseudo-terminal, two ways in the same run: the
// raw read loop (spawn, drain the events, nothing else), and the window
// (headless frames paced as the window paces them, with one pane whose block
// list draws the output its session styled). Both report process CPU seconds
// and MB/s of wall time; the window should reach 0.9x the loop's throughput
// or more at no more than 2x its CPU. The loop's reader sends each read as
// it comes, as it does for a program drawing its screen (a few hundred bytes
// each during a flood); the window's reader, bound for a block, takes all
// that waits at once, as the program's does for every command's block.
// Arguments: the size in MB (100 in the list below), and the kind of file:
// 0 build-log lines, one in eight coloured; 1 densely coloured lines whose
// colour runs on over each line feed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/pane/run_command.hpp"
#include "bench/paced_frames.hpp"
#include "shell/src/pty.hpp"
#include "ui/src/headless.hpp"

namespace {

using namespace std::chrono_literals;
constexpr auto kFrame = 16ms;

enum class FileKind : std::int64_t { BuildLog = 0, DenseColour = 1 };

// Build-log-like lines, one in eight coloured.
std::string build_log_line(int i) {
    return i % 8 == 0 ? "\x1b[32mok\x1b[0m compiled src/unit_" + std::to_string(i) + ".cpp\n"
                      : "[" + std::to_string(i) + "/9000] building object src/unit_" + std::to_string(i) + ".o\n";
}

// Three colour changes a line, each line starting in the bold blue the one
// before left open.
std::string dense_colour_line(int i) {
    return "\x1b[31mERR\x1b[0m step " + std::to_string(i) + " \x1b[1;34mdone in src/unit_" + std::to_string(i) +
           ".cpp\n";
}

std::filesystem::path output_file(std::size_t megabytes, FileKind kind) {
    const char* name = kind == FileKind::DenseColour ? "qov-stream-colour-" : "qov-stream-";
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (name + std::to_string(megabytes) + ".txt");
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= megabytes << 20) return path;
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i)
        chunk += kind == FileKind::DenseColour ? dense_colour_line(i) : build_log_line(i);
    for (std::size_t written = 0; written < megabytes << 20; written += chunk.size()) out << chunk;
    return path;
}

std::filesystem::path output_file(const benchmark::State& state) {
    return output_file(static_cast<std::size_t>(state.range(0)), static_cast<FileKind>(state.range(1)));
}

void report(benchmark::State& state, std::size_t bytes, double seconds) {
    state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
}

void BM_RawPtyReadLoop(benchmark::State& state) {
    const auto file = output_file(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto session = qov::shell::spawn_pty_command("cat '" + file.string() + "'", "/", 200, 50, {});
        if (!session) {
            state.SkipWithError("spawn failed");
            return;
        }
        std::size_t bytes = 0;
        for (bool done = false; !done;) {
            auto event = session->events.try_recv();
            if (event.status == qov::platform::RecvStatus::Empty) {
                std::this_thread::sleep_for(kFrame);
                continue;
            }
            done = event.status == qov::platform::RecvStatus::Disconnected ||
                   event->kind == qov::shell::PtyEvent::Kind::Exit;
            if (!done) bytes += event->text.size();
        }
        report(state, bytes, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_WindowStreamsIntoABlock(benchmark::State& state) {
    const auto file = output_file(state);
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qov-stream-bench";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    qov::ui::HeadlessContext ui(ImVec2(1600, 1000));
    qov::app::App app = qov::app::create_app(qov::app::AppEnv{});
    qov::pane::FrameContext ctx;
    qov::app::Pane* pane = nullptr;
    qov::app::for_each_pane(app.ws.tabs[0].root, [&](qov::app::Pane& p) { pane = pane ? pane : &p; });
    auto frame = [&] { ui.frame([&](qov::ui::Frame& f) { qov::app::update_frame(app, f, ctx); }); };
    for (int i = 0; i < 5; ++i) frame();
    qov::bench::PacedFrames paced;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "cat '" + file.string() + "'";
        qov::pane::run_command_in_pane(*pane, command, ctx);
        std::size_t frames = 0;
        while (pane->session) {
            const auto began = std::chrono::steady_clock::now();
            frame();
            ++frames;
            paced.wait_after(began, ui.repaint_wait());
        }
        report(state, std::filesystem::file_size(file),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["frames"] = static_cast<double>(frames);
    }
}

void file_kinds(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"MB", "kind"});
    for (FileKind kind : {FileKind::BuildLog, FileKind::DenseColour}) bench->Args({100, static_cast<std::int64_t>(kind)});
}

BENCHMARK(BM_RawPtyReadLoop)->Apply(file_kinds)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WindowStreamsIntoABlock)->Apply(file_kinds)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

// bench/stream_bench.cpp
// `cat` of a large file in a pseudo-terminal, two ways side by side in each
// round: the raw read loop (spawn, drain the events, nothing else), and the
// window (headless frames paced as the window paces them, with one pane whose
// block list draws the output its session styled). Each round runs the loop,
// then the window, on the same file, so a load that changes between rounds
// hits both alike; the figures are the window's throughput as a share of the
// loop's (`ratio`) and its process CPU as a multiple of the loop's
// (`cpu_ratio`), min / median / max over the rounds, with the machine's
// one-minute load as the run began. Goals: plain text 0.9x the loop's
// throughput or more at no more than 2x its CPU; coloured text 0.9x at no
// more than 2.5x. The loop's reader sends each read as it comes, as it does
// for a program drawing its screen; the window's reader, bound for a block,
// hands the styler all that waits, as it does for every command's block.
// Arguments: the size in MB, the kind of file: 0 build-log lines, one in
// eight coloured; 1 densely coloured lines whose colour runs on over each
// line feed; 2 a colour change before every word (16 colours, bold, 256
// colours, direct colour), 0 to 14 words a line; and the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/pane/run_command.hpp"
#include "bench/lcg.hpp"
#include "bench/paced_frames.hpp"
#include "shell/src/pty.hpp"
#include "ui/src/headless.hpp"

namespace {

using namespace std::chrono_literals;
constexpr auto kFrame = 16ms;

enum class FileKind : std::int64_t { BuildLog = 0, DenseColour = 1, WordColour = 2 };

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

// The SGR before one word: 16 colours, bold ones, bright ones, the 256-colour
// table and direct colour, now and then a reset or a background.
std::string word_style(qov::bench::Lcg& lcg) {
    switch (lcg.next(6)) {
    case 0: return "\x1b[" + std::to_string(31 + lcg.next(7)) + "m";
    case 1: return "\x1b[1;" + std::to_string(30 + lcg.next(8)) + "m";
    case 2: return "\x1b[" + std::to_string(90 + lcg.next(8)) + "m";
    case 3: return "\x1b[38;5;" + std::to_string(lcg.next(256)) + "m";
    case 4:
        return "\x1b[38;2;" + std::to_string(lcg.next(256)) + ";" + std::to_string(lcg.next(256)) + ";" +
               std::to_string(lcg.next(256)) + "m";
    default: return lcg.next(2) == 0 ? "\x1b[0m" : "\x1b[48;5;" + std::to_string(lcg.next(256)) + "m";
    }
}

// 0 to 14 words, each in a style of its own; the last one runs on over the
// line feed, as a program that resets only now and then leaves it.
std::string word_colour_line(qov::bench::Lcg& lcg) {
    static const char* const kWords[] = {"warning", "src/unit.cpp", "42", "main", "-O2", "linking", "ok", "the",
                                         "object", "error:", "value", "std::string", "--colour", "done"};
    std::string line;
    for (std::uint32_t n = lcg.next(15), i = 0; i < n; ++i) {
        if (i > 0) line += ' ';
        line += word_style(lcg);
        line += kWords[lcg.next(std::size(kWords))];
    }
    return line + "\n";
}

const char* file_name(FileKind kind) {
    switch (kind) {
    case FileKind::DenseColour: return "qov-stream-colour-";
    case FileKind::WordColour: return "qov-stream-words-";
    case FileKind::BuildLog: break;
    }
    return "qov-stream-";
}

std::filesystem::path output_file(std::size_t megabytes, FileKind kind) {
    const char* name = file_name(kind);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (name + std::to_string(megabytes) + ".txt");
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= megabytes << 20) return path;
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    qov::bench::Lcg lcg;
    for (int i = 0; chunk.size() < (1 << 20); ++i)
        chunk += kind == FileKind::DenseColour ? dense_colour_line(i)
                 : kind == FileKind::WordColour ? word_colour_line(lcg)
                                                : build_log_line(i);
    for (std::size_t written = 0; written < megabytes << 20; written += chunk.size()) out << chunk;
    return path;
}

// One `cat` of the file: wall and process CPU seconds.
struct Run {
    double seconds = 0, cpu_seconds = 0;
};

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <class Body>
Run timed(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    body();
    return Run{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               process_cpu_seconds() - cpu_start};
}

// Spawns the command and drains its events until Exit; the bytes of text.
std::size_t raw_loop(const std::string& command) {
    auto session = qov::shell::spawn_pty_command(command, "/", {.cols = 200, .rows = 50}, {});
    if (!session) return 0;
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
    return bytes;
}

// The headless window with one terminal pane, its frames paced as the
// window's.
struct Window {
    Window() : ui(ImVec2(1600, 1000)), app(qov::app::create_app(qov::app::AppEnv{})) {
        qov::app::for_each_pane(app.ws.tabs[0].root, [&](qov::pane::Pane& p) { pane = pane ? pane : &p; });
        for (int i = 0; i < 5; ++i) frame();
    }
    void frame() {
        ui.frame([&](qov::ui::Frame& f) { qov::app::update_frame(app, f, ctx); });
    }
    // Runs the command in the pane until its block is finished; the frames drawn.
    std::size_t run(const std::string& command) {
        qov::pane::run_command_in_pane(*pane, command, ctx);
        std::size_t frames = 0;
        while (pane->session) {
            const auto began = std::chrono::steady_clock::now();
            frame();
            ++frames;
            paced.wait_after(began, ui.repaint_wait());
        }
        return frames;
    }
    qov::ui::HeadlessContext ui;
    qov::app::App app;
    qov::pane::FrameContext ctx;
    qov::pane::Pane* pane = nullptr;
    qov::bench::PacedFrames paced;
};

double one_minute_load() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Sorted, then its least, middle and greatest.
void report_spread(benchmark::State& state, const std::string& name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_median"] = values[values.size() / 2];
    state.counters[name + "_max"] = values.back();
}

void BM_WindowAgainstRawLoop(benchmark::State& state) {
    const auto file = output_file(static_cast<std::size_t>(state.range(0)), static_cast<FileKind>(state.range(1)));
    const auto rounds = static_cast<std::size_t>(state.range(2));
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qov-stream-bench";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    const std::string command = "cat '" + file.string() + "'";
    const double bytes = static_cast<double>(std::filesystem::file_size(file));
    state.counters["load_1m"] = one_minute_load();
    Window window;
    for (auto _ : state) {
        std::vector<double> ratio, cpu_ratio, loop_mb, window_mb, frames;
        for (std::size_t round = 0; round < rounds; ++round) {
            const Run loop = timed([&] { benchmark::DoNotOptimize(raw_loop(command)); });
            const Run shown = timed([&] { frames.push_back(static_cast<double>(window.run(command))); });
            ratio.push_back(loop.seconds / shown.seconds);
            cpu_ratio.push_back(shown.cpu_seconds / loop.cpu_seconds);
            loop_mb.push_back(bytes / 1e6 / loop.seconds);
            window_mb.push_back(bytes / 1e6 / shown.seconds);
        }
        report_spread(state, "ratio", ratio);
        report_spread(state, "cpu_ratio", cpu_ratio);
        report_spread(state, "loop_MB_per_s", loop_mb);
        report_spread(state, "window_MB_per_s", window_mb);
        state.counters["frames_median"] = [&] {
            std::sort(frames.begin(), frames.end());
            return frames[frames.size() / 2];
        }();
    }
}

void file_kinds(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"MB", "kind", "rounds"});
    for (FileKind kind : {FileKind::BuildLog, FileKind::DenseColour, FileKind::WordColour})
        bench->Args({100, static_cast<std::int64_t>(kind), 5});
}

BENCHMARK(BM_WindowAgainstRawLoop)->Apply(file_kinds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

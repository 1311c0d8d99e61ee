// What the interactive shell's set-up adds to the start of each command
// (goal: under 5 ms): `echo` through spawn_pty_command to its first output,
// without a set-up, with one but naming none of its definitions, and through
// an alias, which loads them (functions as one-line stubs). The rc file
// is Debian's default .bashrc with 300 functions and 100 aliases added, about
// what a completion package defines.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "shell/src/base_env.hpp"
#include "shell/src/pty.hpp"

namespace {

namespace fs = std::filesystem;

std::string heavy_definitions() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "_qov_bench_fn" + std::to_string(i) + "() {\n";
        for (int line = 0; line < 15; ++line)
            text += "  local v" + std::to_string(line) + "=\"${1:-x}\"; [ -n \"$v" + std::to_string(line) + "\" ] && :\n";
        text += "}\n";
    }
    for (int i = 0; i < 100; ++i) text += "alias qa" + std::to_string(i) + "='ls -la --color=auto'\n";
    text += "alias say='echo'\n";
    return text;
}

// A home whose .bashrc is Debian's (plus `extra`), read as the program does
// at start-up. "/bin/bash" then loads the set-up; "/usr/bin/bash", the same
// program by another name, does not.
void prepare_home(const std::string& extra) {
    static int made = 0;
    const fs::path home = fs::temp_directory_path() / ("qov-shell-setup-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    fs::create_directories(home);
    fs::copy_file("/etc/skel/.bashrc", home / ".bashrc", fs::copy_options::overwrite_existing);
    std::ofstream(home / ".bashrc", std::ios::app) << extra;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    ::setenv("SHELL", "/bin/bash", 1);
}

void run_echo(benchmark::State& state, const char* shell, const char* command) {
    ::setenv("SHELL", shell, 1);
    for (auto _ : state) {
        auto session = qov::shell::spawn_pty_command(command, "/tmp", {.cols = 80, .rows = 24}, {}, qov::shell::RecordShellState::Yes);
        if (!session) {
            state.SkipWithError(session.error().detail.c_str());
            return;
        }
        for (;;) {
            auto event = session->events.recv();
            // The command's first output: its shell has started and loaded what it loads.
            if (event.status != qov::platform::RecvStatus::Value || event->kind == qov::shell::PtyEvent::Kind::Output) break;
        }
    }
}

void BM_CommandStart(benchmark::State& state) {
    static const bool ready = [] {
        prepare_home(heavy_definitions());
        return qov::shell::ensure_shell_setup().status == qov::shell::SetupStatus::Ready;
    }();
    if (!ready) {
        state.SkipWithError("the set-up was not read");
        return;
    }
    switch (state.range(0)) {
    case 0: run_echo(state, "/usr/bin/bash", "echo started"); break;
    case 1: run_echo(state, "/bin/bash", "echo started"); break;   // names no definition: exports only
    default: run_echo(state, "/bin/bash", "say started"); break;   // an alias: the definitions load
    }
}
// 0: no set-up; 1: a command naming no alias or function; 2: one using an alias.
BENCHMARK(BM_CommandStart)->DenseRange(0, 2)->ArgName("setup")->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

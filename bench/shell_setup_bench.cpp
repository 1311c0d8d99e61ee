// What the interactive shell's set-up adds to the start of each command
// (goal: under 5 ms): `true` through spawn_pty_command to its Exit, in a bash
// that loads the captured definitions and in one that does not. The rc file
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

void run_true(benchmark::State& state, const char* shell) {
    ::setenv("SHELL", shell, 1);
    for (auto _ : state) {
        auto session = qov::shell::spawn_pty_command("true", "/tmp", 80, 24, {}, qov::shell::RecordShellState::Yes);
        if (!session) {
            state.SkipWithError(session.error().detail.c_str());
            return;
        }
        for (;;) {
            auto event = session->events.recv();
            if (event.status != qov::platform::RecvStatus::Value || event->kind == qov::shell::PtyEvent::Kind::Exit) break;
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
    run_true(state, state.range(0) == 1 ? "/bin/bash" : "/usr/bin/bash");
}
BENCHMARK(BM_CommandStart)->Arg(0)->Arg(1)->ArgName("with_setup")->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

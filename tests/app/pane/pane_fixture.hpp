// tests/app/pane/pane_fixture.hpp
#pragma once
#include <chrono>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/src/pane/pane.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/pane/frame_context.hpp"
#include "app/src/pane/run_loop.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

// Generous for a slow 2-core machine; a command normally ends in well under a second.
inline constexpr std::chrono::seconds kCommandDeadline{30};

// Pumps the pane until its plain command has finished.
inline bool pump_until_idle(pane::Pane& pane, pane::FrameContext& ctx) {
    auto deadline = std::chrono::steady_clock::now() + kCommandDeadline;
    while (pane.session || pane.interactive) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pane::pane_run_loop(pane, ctx, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The command's process id once it has started in the background; -1 when
// it has not within the deadline.
inline int started_pid(const shell::PtySession& session) {
    auto deadline = std::chrono::steady_clock::now() + kCommandDeadline;
    for (;;) {
        {
            std::lock_guard lock(session.launch->mutex);
            if (session.launch->command.child) return session.launch->command.pid();
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline std::string process_name(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the shell has handed the terminal to the command it started, and
// that command runs its own program: until it has, a Ctrl+C reaches the
// shell, or its copy between fork and exec, as in any terminal.
inline bool command_holds_the_terminal(const shell::PtySession& session) {
    const int shell = started_pid(session);
    if (shell <= 0) return false;
    const std::string shell_name = process_name(shell);
    for (auto end = std::chrono::steady_clock::now() + kCommandDeadline; std::chrono::steady_clock::now() < end;) {
        std::ifstream stat("/proc/" + std::to_string(shell) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        long parent = 0, group = 0, session = 0, tty = 0, foreground = 0;
        fields >> state >> parent >> group >> session >> tty >> foreground;
        if (foreground > 0 && foreground != group && process_name(foreground) != shell_name) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits for a file the command writes as its last step, then long enough for
// the exit to settle (the engine sends Exit at most 2 s after the child ends).
inline bool wait_for_marker(const std::filesystem::path& marker) {
    auto deadline = std::chrono::steady_clock::now() + kCommandDeadline;
    while (!std::filesystem::exists(marker)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return true;
}

// A stand-in program named `name` (htop, claude, …) in a folder of its own
// under `dir`, running the sh script `body`; its full path is the command,
// which a pane classifies by that name as it would the real program.
inline std::string fake_program(const TempDir& dir, const std::string& name, const std::string& body) {
    static int made = 0;
    const std::filesystem::path file = dir.write("fake-" + std::to_string(++made) + "/" + name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file.string();
}

} // namespace qov::test

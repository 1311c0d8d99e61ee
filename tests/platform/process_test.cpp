/*
 * Runs real child processes, mostly small shell scripts, to check how they are started, waited
 * for, captured and killed. The simpler tests go through a helper that gives the child no input
 * and a generous time limit; the others hold the process object themselves and read a grandchild's
 * pid from its output, so that they can look in /proc for what survives. Some tests change the
 * environment of the test process itself and put it back before they end.
 */
#include "platform/src/process.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <csignal>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::platform {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; it serves to end a hung child, and no test using it expects to
// reach it.
constexpr auto kRunTimeout = 20s;

// Null input means a child that reads gets end of file and does not wait on the terminal. A failed
// start is recorded as a test failure and gives an empty result, so callers can go on to compare
// fields.
CapturedRun run(SpawnOptions options) {
    options.stdin_mode = StdioMode::Null;
    auto result = run_captured(std::move(options), kRunTimeout);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().detail);
    return result.ok() ? *result : CapturedRun{};
}

CapturedRun run_sh(const std::string& script) { return run({.argv = {"/bin/sh", "-c", script}}); }

// A process counts as gone once it has exited, even as an unreaped zombie
// (a container's first process may never reap orphans).
bool is_alive(pid_t pid) {
    // The file begins with the pid, the name in parentheses and the state letter. They are split
    // at blanks, so the name must contain none, as with sleep. No file at all means the process
    // has been reaped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return false;
    return state != "Z" && state != "X";
}

bool becomes_dead(pid_t pid, std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!is_alive(pid)) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline, so that a process that ended during the final sleep is not
    // reported as alive.
    return !is_alive(pid);
}

// The first line on a pipe; background children keep it open past that.
std::string read_line(const Fd& pipe) {
    // Reading byte by byte leaves whatever follows the newline in the pipe. End of file or an
    // error also ends the line, giving what was read so far.
    std::string line;
    char ch;
    while (::read(pipe.get(), &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

TEST(Process, ArgumentsReachTheChildVerbatim) {
    test::TempDir temp;
    const std::string marker = (temp / "injected").string();
    // Were a shell to see these arguments, three of them would create the marker file, the quotes
    // would vanish and "*" would expand. The empty string must arrive as an argument of its own.
    const std::vector<std::string> hostile = {
        "two words", "\"quoted\"", "'single'", "a;b", "; touch " + marker, "$(touch " + marker + ")",
        "`touch " + marker + "`", "back\\slash", "", "*", "line\nbreak", "-n"};
    SpawnOptions options{.argv = {"printf", "[%s]"}};
    options.argv.insert(options.argv.end(), hostile.begin(), hostile.end());
    std::string expected;
    // Since printf repeats its format for each further argument, every one comes back in its own
    // brackets and the boundaries can be checked, even for the empty one.
    for (const std::string& arg : hostile) expected += "[" + arg + "]";
    EXPECT_EQ(run(options).out, expected);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, StartFailuresAreErrorValues) {
    test::TempDir temp;
    auto not_executable = temp.write("plain.txt", "echo hi\n");
    struct Case {
        const char* name;
        SpawnOptions options;
        ErrorKind kind;
        const char* detail_part;
    };
    // The kinds separate a program or folder that is not there (NotFound) from one that exists but
    // cannot be run (Spawn) and from a request that makes no sense (InvalidInput).
    const Case cases[] = {
        {"unknown name", {.argv = {"qov-no-such-program"}}, ErrorKind::NotFound, "qov-no-such-program"},
        {"missing path", {.argv = {(temp / "missing").string()}}, ErrorKind::NotFound, "No such file"},
        {"not executable", {.argv = {not_executable.string()}}, ErrorKind::Spawn, "Permission denied"},
        {"bad cwd", {.argv = {"/bin/true"}, .cwd = (temp / "gone").string()}, ErrorKind::NotFound, "gone"},
        {"empty argv", {}, ErrorKind::InvalidInput, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = spawn_process(c.options);
        ASSERT_FALSE(process.ok());
        EXPECT_EQ(process.error().kind, c.kind);
        EXPECT_NE(process.error().detail.find(c.detail_part), std::string::npos) << process.error().detail;
    }
}

TEST(Process, WorkingDirectoryAndEnvironment) {
    test::TempDir temp;
    // Links in the temporary path are resolved first, because the shell's pwd may print the
    // resolved form.
    const std::string dir = std::filesystem::canonical(temp.path()).string();
    // The form ${NAME-unset} prints "unset" only for a missing variable, so an empty one would not
    // be mistaken for it.
    const std::string script = "pwd; echo \"${QOV_PROBE-unset}\"; echo \"${HOME-unset}\"";
    ::setenv("QOV_PROBE", "from parent", 1);

    auto inherited = run({.argv = {"/bin/sh", "-c", script}, .cwd = dir});
    EXPECT_EQ(inherited.out, dir + "\nfrom parent\n" + std::getenv("HOME") + "\n");

    // When a name is given twice, the later value wins.
    auto overridden = run({.argv = {"/bin/sh", "-c", script},
                           .env_mode = EnvMode::InheritWithOverrides,
                           .env = {{"QOV_PROBE", "first"}, {"QOV_PROBE", "second"}}});
    EXPECT_NE(overridden.out.find("\nsecond\n"), std::string::npos) << overridden.out;

    // In exact mode nothing is inherited, so HOME is missing in the child. The leading newline in
    // the search text is the end of the line pwd printed.
    auto exact = run({.argv = {"/bin/sh", "-c", script}, .env_mode = EnvMode::Exact, .env = {{"QOV_PROBE", "only"}}});
    EXPECT_NE(exact.out.find("\nonly\nunset\n"), std::string::npos) << exact.out;
    ::unsetenv("QOV_PROBE");

    // A bare name is looked up in the child's PATH, not the parent's.
    auto tool = temp.write("bin/qov-probe-tool", "#!/bin/sh\necho tool ran\n");
    ::chmod(tool.c_str(), 0755);
    auto found = run({.argv = {"qov-probe-tool"}, .env_mode = EnvMode::InheritWithOverrides,
                      .env = {{"PATH", (temp / "bin").string() + ":/usr/bin:/bin"}}});
    EXPECT_EQ(found.out, "tool ran\n");
}

TEST(Process, ExitCodes) {
    struct Case {
        const char* script;
        int code;
    };
    // A death by signal is reported as 128 plus its number, as shells do: SIGTERM is 15 and gives
    // 143, SIGKILL is 9 and gives 137.
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 143}, {"kill -KILL $$", 137}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run_sh(c.script).exit_code, c.code);
    }
}

TEST(Process, ChildStartsWithDefaultSignalsAndNoStrayDescriptors) {
    // An ignored signal stays ignored across exec, so the child inherits this setting unless the
    // spawn resets it.
    ignore_broken_pipe_signal();
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);  // deliberately inheritable
    // The script looks for the parent's descriptor number in its own table; if it is there, the
    // pipe was passed on.
    auto probe = run_sh("grep -E '^Sig(Ign|Blk)' /proc/self/status; [ -e /proc/$$/fd/" + std::to_string(leaky[1]) +
                        " ] && echo leaked || echo clean");
    ::close(leaky[0]);
    ::close(leaky[1]);
    EXPECT_NE(probe.out.find("SigBlk:\t0000000000000000"), std::string::npos) << probe.out;
    // Signals 32 and 33 are the C library's own: it starts children with them
    // ignored, and every program's C library takes them over at need.
    const std::size_t ignored_at = probe.out.find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos) << probe.out;
    // The label and its tab are 8 characters, followed by 16 hex digits. Signal n is bit n - 1, so
    // the mask below clears bits 31 and 32 for signals 32 and 33, while an ignored SIGPIPE (13)
    // would leave 0x1000.
    const std::uint64_t ignored = std::stoull(probe.out.substr(ignored_at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & ~((std::uint64_t{1} << 31) | (std::uint64_t{1} << 32)), 0u) << probe.out;
    EXPECT_NE(probe.out.find("clean"), std::string::npos) << probe.out;
}

TEST(Process, TryWaitThenKillTreeEndsGrandchildren) {
    struct Case {
        const char* name;
        const char* script;
        int code;
    };
    // The second tree ignores SIGTERM and needs the SIGKILL after the grace.
    const Case cases[] = {
        {"plain", "sleep 100 & echo $!; wait", 143},
        {"ignores TERM", "trap '' TERM; sleep 100 & echo $!; wait; wait", 137},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = spawn_process({.argv = {"/bin/sh", "-c", c.script}, .stdout_mode = StdioMode::Pipe});
        ASSERT_TRUE(process.ok()) << process.error().detail;
        // This read also synchronises: by the time the pid is printed, the trap is set and the
        // grandchild has been started, so the kill cannot come too early.
        const pid_t grandchild = std::stoi(read_line(process->stdout_pipe));
        EXPECT_FALSE(try_wait_process(*process).has_value());

        auto started = std::chrono::steady_clock::now();
        kill_process_tree(*process);
        // The limit holds for the tree that ignores SIGTERM as well, so the grace period cannot be
        // waited out inside this call.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms) << "the kill must not block the caller";
        EXPECT_EQ(wait_process(*process), c.code);
        // The kernel hands out an exit status once, so asking again has to be answered from what
        // the process object kept.
        EXPECT_EQ(try_wait_process(*process), c.code);
        EXPECT_TRUE(becomes_dead(grandchild, 5000ms));
    }
}

TEST(Process, KillWhileRunningSparesWhatAnExitedChildLeftBehind) {
    for (KillWhen when : {KillWhen::WhileRunning, KillWhen::Always}) {
        // The shell exits at once with 0 and leaves its sleep running, so the kill below meets a
        // tree whose first process is already gone.
        auto process = spawn_process({.argv = {"/bin/sh", "-c", "sleep 100 & echo $!"}, .stdout_mode = StdioMode::Pipe});
        ASSERT_TRUE(process.ok());
        const pid_t left_behind = std::stoi(read_line(process->stdout_pipe));
        EXPECT_EQ(wait_process(*process), 0);
        killer_of(*process).kill_tree(when);
        if (when == KillWhen::WhileRunning) {
            // The pause gives a mistaken signal time to take effect. The survivor is then killed
            // by hand, as it would otherwise run on for up to 100 seconds.
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(is_alive(left_behind));
            ::kill(left_behind, SIGKILL);
        } else {
            EXPECT_TRUE(becomes_dead(left_behind, 5000ms));
        }
    }
}

TEST(Process, RunCapturedKillsAtTheTimeout) {
    auto started = std::chrono::steady_clock::now();
    // A time-out is a result and not an error: the call succeeds, sets the flag and keeps the
    // output so far. The code 143 shows that SIGTERM was enough.
    auto result = run_captured({.argv = {"/bin/sh", "-c", "echo partial; sleep 100"}}, 300ms);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->is_timed_out);
    EXPECT_EQ(result->out, "partial\n");
    EXPECT_EQ(result->exit_code, 143);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The reader takes the output as it comes and may end the run early: the
// endless writer is stopped long before its time-out.
TEST(Process, RunStreamedEndsWhenTheReaderHasEnough) {
    std::string seen;
    // Returning false asks for the end of the run. The pieces may be of any size, so the reader
    // stops at the first one that brings the total to 100000 bytes or more.
    auto result = run_streamed({.argv = {"/bin/sh", "-c", "echo first; exec yes"}}, 60s, [&](std::string_view piece) {
        seen.append(piece);
        return seen.size() < 100000;
    });
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->is_stopped);
    EXPECT_FALSE(result->is_timed_out);
    EXPECT_TRUE(seen.starts_with("first\ny\n")) << seen.substr(0, 20);
    EXPECT_TRUE(result->out.empty()) << "given to the reader, not kept";
}

TEST(Paths, HomeTempAndExecutable) {
    // The name is that of the test program itself, so renaming its build target means changing
    // this line.
    EXPECT_EQ(executable_path()->filename(), "platform_tests");
    EXPECT_EQ(executable_dir(), executable_path()->parent_path());
    ::setenv("TMPDIR", "/var/tmp/qov-probe", 1);
    EXPECT_EQ(temp_directory(), "/var/tmp/qov-probe");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(temp_directory(), "/tmp");
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    const std::string saved_home = std::getenv("HOME");
    ::setenv("HOME", "/home/qov-probe", 1);
    EXPECT_EQ(home_directory(), "/home/qov-probe");
    ::setenv("HOME", saved_home.c_str(), 1);
}

} // namespace
} // namespace qov::platform

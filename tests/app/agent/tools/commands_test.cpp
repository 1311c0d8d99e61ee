/*
 * Runs real shell commands and checks both results of each run: the text returned at the end and
 * the lines handed to the sink while the command is still going. Stop is a shared atomic flag that
 * a second thread sets in the middle of a run, and the time limit ends a command in a similar way.
 * The process tests then check that nothing the command started is left behind. Several tests
 * depend on real time, so their sleeps and bounds belong together.
 */
#include "app/src/agent/tools/commands.hpp"

#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/process_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools {
namespace {
using namespace std::chrono_literals;

// Lines the sink received, with when each came.
struct Lines {
    // Lines arrive while the command runs, and a test may count them from another thread at that
    // moment. Tests read the vector without the lock only after the run has returned.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned function holds a pointer to this object, so the object must outlive the command
    // that uses it.
    ToolOutputSink sink() {
        return [this](std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

CommandOutcome run(std::string_view command, Lines& lines, const std::filesystem::path& cwd = "/tmp",
                   std::chrono::milliseconds limit = kCommandTimeLimit) {
    // A stop flag that nobody sets: these runs end by themselves or by the time limit.
    static const std::atomic<bool> never{false};
    return exec_run_command(command, cwd, never, lines.sink(), limit);
}

TEST(RunCommand, OutputExitCodeAndEvents) {
    struct Case {
        const char* command;
        std::string output;
        int exit_code;
        std::vector<std::string> events;
    };
    // A missing final line feed is added to the output, while a carriage return is kept in both
    // the text and the event. Octal 351 is byte E9, which is not UTF-8 on its own here and becomes
    // the replacement character, the bytes EF BF BD.
    const Case cases[] = {
        {"printf 'a\\nb\\n'; exit 3", "a\nb\n", 3, {"a", "b"}},
        {"printf 'x\\r\\ny'", "x\r\ny\n", 0, {"x\r", "y"}},
        // Errors keep their place in the one shared pipe; a comment needs nothing appended.
        {"false; echo err >&2; echo out # x", "err\nout\n", 0, {"err", "out"}},
        {"printf 'caf\\351\\n'; echo more", "caf\xEF\xBF\xBD\nmore\n", 0, {"caf\xEF\xBF\xBD", "more"}},
        {"pwd", "/tmp\n", 0, {"/tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Lines lines;
        const CommandOutcome outcome = run(c.command, lines);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.exit_code, c.exit_code);
        EXPECT_EQ(lines.lines, c.events);
    }
}

TEST(RunCommand, SpawnFailureAndWorkdir) {
    test::TempDir temp;
    Lines lines;
    // The working directory does not exist, so no shell starts. The caller gets exit code -1 and
    // the reason as output, and the sink hears nothing.
    const CommandOutcome missing = run("echo hi", lines, temp / "nope");
    EXPECT_EQ(missing.exit_code, -1);
    EXPECT_TRUE(missing.output.starts_with("<failed to spawn bash: ")) << missing.output;
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_EQ(run("pwd", lines, temp.path()).output, temp.path().string() + "\n");
}

TEST(RunCommand, LiveLinesArriveBeforeTheEnd) {
    Lines lines;
    std::atomic<std::size_t> seen_while_running{0};
    std::thread watcher([&] {
        // Half way through the three-second sleep: the first line must have arrived and the second
        // cannot have. A sink fed only at the end would give 0.
        std::this_thread::sleep_for(1500ms);
        seen_while_running = lines.count();
    });
    const CommandOutcome outcome = run("echo first; sleep 3; echo second", lines);
    watcher.join();
    EXPECT_EQ(seen_while_running.load(), 1u);
    EXPECT_EQ(outcome.output, "first\nsecond\n");
}

TEST(RunCommand, MiddleTruncationKeepsWholeCharacters) {
    Lines lines;
    // 16,000 characters in all (lines of 99 "é" and a line feed): kept whole.
    const CommandOutcome whole = run("for i in $(seq 160); do printf '%.0sé' $(seq 99); echo; done", lines);
    // Each line is 99 two-byte letters and a line feed, 199 bytes. The 31,840 bytes are kept
    // whole, so the limit is on characters and not on bytes.
    EXPECT_EQ(whole.output.size(), 160u * 199u);
    // The format %.0s uses up one number and prints nothing of it, so the letter appears once per
    // number. The final z and the line feed added after it make 16,002 characters, just over the
    // limit.
    const CommandOutcome cut = run("for i in $(seq 160); do printf '%.0sé' $(seq 99); echo; done; printf z", lines);
    const std::string marker = "\n…[middle truncated]…\n";
    const std::size_t at = cut.output.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Text that arrived in pieces from the pipe must be cut exactly like the same text appended in
    // two calls.
    HeadTailText text;
    text.append(whole.output);
    text.append("z\n");
    EXPECT_EQ(cut.output, std::move(text).finish());
    const std::string tail = cut.output.substr(at + marker.size());
    EXPECT_TRUE(tail.ends_with("z\n"));
    std::size_t chars = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives the number
    // of characters.
    for (char c : tail) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(chars, 8000u);
    EXPECT_EQ(at, 8000u / 100u * 199u);  // 80 whole lines of 100 characters
}

TEST(RunCommand, StopEndsPingAndYesWithTheirWholeGroup) {
    // Three kinds of load: slow steady output, a flood without end, and a shell waiting on a
    // silent background child that shares its group.
    for (const char* command : {"ping -c 100 -i 0.2 127.0.0.1", "yes", "sh -c 'sleep 100 & wait'"}) {
        SCOPED_TRACE(command);
        std::atomic<bool> stop{false};
        Lines lines;
        std::thread stopper([&] {
            std::this_thread::sleep_for(1000ms);
            stop = true;
        });
        const auto started = std::chrono::steady_clock::now();
        const CommandOutcome outcome = exec_run_command(command, "/tmp", stop, lines.sink());
        stopper.join();
        // Left alone, each command would run far longer than this, so a short time proves that the
        // stop ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(outcome.exit_code, -1);
        EXPECT_NE(outcome.output.find("\n<stopped>\n"), std::string::npos);
        // At most 16,000 characters are kept, each of up to four bytes; the 100 leaves room for
        // the truncation marker and the stop note.
        EXPECT_LE(outcome.output.size(), 16000u * 4 + 100);
        EXPECT_EQ(std::count(lines.lines.begin(), lines.lines.end(), "<stopped>"), 1);
    }
}

// The pid a command wrote to `file`, once it is there.
int pid_in(const std::filesystem::path& file) {
    // Polls, because the file may not exist yet or may still be empty. After 30 seconds it gives
    // up and returns 0, which no real pid here can be.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        std::ifstream in(file);
        int pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

// Gone, and reaped: no zombie is left either.
bool is_gone(int pid) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        // Signal 0 delivers nothing and only asks whether the pid exists. It still succeeds for a
        // zombie, so a failure means that the process was reaped too.
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A double-forked daemon has left the command's group, session and tree;
// Stop still ends it.
TEST(RunCommand, StopEndsWhatTheCommandOrphaned) {
    // Orphaned descendants are now handed to this process instead of to init, which keeps them
    // within reach. The setting is for the whole process and stays on after this test.
    platform::become_child_subreaper();
    qov::test::TempDir dir;
    std::atomic<bool> stop{false};
    Lines lines;
    std::thread stopper([&] {
        (void)pid_in(dir / "daemon.pid");
        // Set only once the pid is on disk, so the daemon exists when the stop comes. If the pid
        // never shows up, the flag is still set after the wait and the test does not hang.
        stop = true;
    });
    // The subshell exits at once and orphans the daemon, which setsid has put in its own session.
    // The second sleep keeps the command itself running until Stop.
    exec_run_command("(setsid sleep 300 & echo $! > daemon.pid); sleep 300", dir.path(), stop, lines.sink());
    stopper.join();
    const int daemon = pid_in(dir / "daemon.pid");
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(is_gone(daemon));
}

TEST(RunCommand, TimeLimitStopsAndSays) {
    Lines lines;
    const auto started = std::chrono::steady_clock::now();
    const CommandOutcome outcome = run("echo begun; sleep 100", lines, "/tmp", 1500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(outcome.exit_code, -1);
    // The returned text sets the note off with an empty line; the sink gets the note alone as its
    // last line.
    EXPECT_EQ(outcome.output, "begun\n\n<command timed out after 1.5s>\n");
    EXPECT_EQ(lines.lines.back(), "<command timed out after 1.5s>");
    // A request above the limit is cut down to it, no request means the limit itself, and a
    // smaller one is used as given.
    EXPECT_EQ(foreground_time_limit(900'000), kCommandTimeLimit);
    EXPECT_EQ(foreground_time_limit(std::nullopt), kCommandTimeLimit);
    EXPECT_EQ(foreground_time_limit(2000), 2000ms);
}

TEST(ShellQuote, Words) {
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote is
    // added and the word is opened again. An empty word still needs its pair of quotes, or the
    // shell would drop the argument.
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("a b.txt"), "'a b.txt'");
}

} // namespace
} // namespace qov::agent::tools

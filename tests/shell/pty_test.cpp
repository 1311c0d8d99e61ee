#include "shell/src/pty.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

#include "shell/src/base_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = 15s;

// The base environment comes from a fixture login shell, never from the
// user's rc files: it sets a probe variable and a TERM the session must win
// over.
class FixtureBaseEnv : public ::testing::Environment {
public:
    void SetUp() override {
        auto shell = dir_.write("login-shell", "#!/bin/sh\nexec env -i QOV_BASE_PROBE=from-base TERM=dumb "
                                               "PATH=/usr/local/bin:/usr/bin:/bin /bin/sh -c \"$3\"\n");
        ::chmod(shell.c_str(), 0755);
        ::setenv("SHELL", shell.c_str(), 1);
        ASSERT_TRUE(ensure_base_env());
        ::setenv("SHELL", "/bin/sh", 1);
    }

private:
    test::TempDir dir_;
};
const auto* const kFixture = ::testing::AddGlobalTestEnvironment(new FixtureBaseEnv);

struct Drained {
    std::vector<PtyEvent> events;
    std::string text;                      // all Output text, in order
    std::string text_before_exit;
    std::optional<std::int32_t> exit_code;
    Clock::duration exit_after{};          // from the drain's start
};

// Collects events until Exit, then for `linger` more; never past `within`.
Drained drain(PtySession& session, Clock::duration linger = 0s, Clock::duration within = kGenerous) {
    Drained drained;
    auto start = Clock::now();
    auto deadline = start + within;
    while (Clock::now() < deadline) {
        if (drained.exit_code && Clock::now() >= start + drained.exit_after + linger) break;
        auto event = session.events.try_recv();
        if (event.status == platform::RecvStatus::Disconnected) break;
        if (!event) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (event->kind == PtyEvent::Kind::Output) {
            drained.text += event->text;
        } else {
            drained.exit_code = event->exit_code;
            drained.exit_after = Clock::now() - start;
            drained.text_before_exit = drained.text;
        }
        event->credit.reset();  // taken: what is kept no longer holds the reader back
        drained.events.push_back(std::move(*event));
    }
    return drained;
}

// Waits until `wanted` shows up in the output (Output events only).
std::string output_until(PtySession& session, const std::string& wanted, std::string& seen) {
    auto deadline = Clock::now() + kGenerous;
    while (Clock::now() < deadline && seen.find(wanted) == std::string::npos) {
        auto event = session.events.try_recv();
        if (event && event->kind == PtyEvent::Kind::Output) seen += event->text;
        if (!event) std::this_thread::sleep_for(5ms);
    }
    return seen;
}

PtySession spawn(const std::string& command, std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto session = spawn_pty_command(command, "/", {.cols = cols, .rows = rows});
    if (!session) ADD_FAILURE() << session.error().detail;
    return std::move(*session);
}

bool is_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return false;
    return state != "Z" && state != "X";
}

bool becomes_dead(pid_t pid) {
    auto deadline = Clock::now() + kGenerous;
    while (Clock::now() < deadline && is_alive(pid)) std::this_thread::sleep_for(20ms);
    return !is_alive(pid);
}

TEST(PtySession, RunsThroughEachShellWithItsExitCode) {
    struct Case {
        const char* command;
        std::int32_t code;
        const char* output;
    };
    const Case cases[] = {
        {"printf '%s|%s|%s' \"$TERM\" \"$COLORTERM\" \"$QOV_BASE_PROBE\"", 0, "xterm-256color|truecolor|from-base"},
        {"echo 'one;two' $(echo three)", 0, "one;two three\r\n"},
        {"exit 3", 3, ""},
        {"kill -TERM $$", 143, ""},
    };
    for (const char* shell : {"/bin/bash", "/bin/dash"}) {
        ::setenv("SHELL", shell, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shell) + ": " + c.command);
            PtySession session = spawn(c.command);
            Drained drained = drain(session, 200ms);
            EXPECT_EQ(drained.exit_code, c.code);
            EXPECT_EQ(drained.text, c.output);
        }
    }
}

TEST(PtySession, ShellChoice) {
    struct Case {
        std::optional<const char*> shell;
        const char* program;
    };
    const Case cases[] = {{"/bin/bash", "/bin/bash"}, {"", "/bin/sh"}, {std::nullopt, "/bin/sh"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        if (c.shell) {
            ::setenv("SHELL", *c.shell, 1);
        } else {
            ::unsetenv("SHELL");
        }
        PtySession session = spawn("printf '%s' \"$0\"");
        EXPECT_EQ(drain(session, 200ms).text, c.program);
    }
    auto bad_cwd = spawn_pty_command("true", "/qov/no/such/dir", {.cols = 80, .rows = 24});
    ASSERT_FALSE(bad_cwd.ok());
    EXPECT_NE(bad_cwd.error().detail.find("/qov/no/such/dir"), std::string::npos);
}

TEST(PtySession, ExitSettlesWithoutWaitingOutTheDeadline) {
    {
        SCOPED_TRACE("silent command longer than the idle threshold");
        PtySession session = spawn("sleep 1");
        Drained drained = drain(session);
        EXPECT_EQ(drained.exit_code, 0);
        EXPECT_LT(drained.exit_after, 2500ms);
    }
    {
        SCOPED_TRACE("output right before the exit comes first");
        PtySession session = spawn("sleep 0.3; printf last");
        Drained drained = drain(session);
        EXPECT_EQ(drained.exit_code, 0);
        EXPECT_EQ(drained.text_before_exit, "last");
        EXPECT_LT(drained.exit_after, 2500ms);
    }
}

TEST(PtySession, BackgroundWriterHoldingThePty) {
    test::TempDir temp;
    const std::string pid_file = (temp / "writer.pid").string();
    // The writer ignores the hang-up the kernel sends when the shell exits,
    // as nohup would.
    PtySession session = spawn("sh -c 'trap \"\" HUP; echo $$ > " + pid_file +
                               "; while :; do echo tick; sleep 0.05; done' & sleep 0.3; exit 0");
    Drained drained = drain(session, 1s);
    ASSERT_EQ(drained.exit_code, 0);
    // The writer keeps the output busy, so the deadline ends the wait (or a
    // quiet spell, when a loaded machine holds the writer back that long).
    EXPECT_LT(drained.exit_after, 6s);
    EXPECT_EQ(drained.events.back().kind, PtyEvent::Kind::Output) << "output must go on after Exit";
    EXPECT_NE(drained.events.back().text.find("tick"), std::string::npos);

    // The command itself has ended: what it left running on purpose outlives
    // the session, as it would outlive a closed terminal.
    const pid_t writer = std::stoi(test::read_file(pid_file));
    { PtySession dropped = std::move(session); }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(is_alive(writer));
    ::kill(writer, SIGKILL);
}

TEST(PtySession, DroppingTheSessionKillsTheCommandTree) {
    PtySession session = spawn("sleep 100 & echo $!; wait");
    std::string seen;
    output_until(session, "\n", seen);
    const pid_t sleeper = std::stoi(seen);
    ASSERT_TRUE(is_alive(sleeper));
    auto started = Clock::now();
    { PtySession dropped = std::move(session); }
    EXPECT_LT(Clock::now() - started, 250ms) << "dropping must not block the holder";
    EXPECT_TRUE(becomes_dead(sleeper));
}

TEST(PtySession, Utf8SplitAcrossReadsAndInvalidBytes) {
    PtySession session = spawn("printf '\\303'; sleep 0.3; printf '\\251'; sleep 0.3; printf 'x\\377y'");
    Drained drained = drain(session);
    EXPECT_EQ(drained.text, "\u00e9x\uFFFDy");
    ASSERT_FALSE(drained.events.empty());
    for (const PtyEvent& event : drained.events) {
        if (event.kind == PtyEvent::Kind::Output) {
            EXPECT_NE(event.text, "\xc3") << "the lone first byte was sent";
        }
    }
    EXPECT_EQ(drained.events.front().text.rfind("\u00e9", 0), 0u);
}

TEST(PtySession, AnswersCursorPositionQueries) {
    // The child waits for the six-byte answer on its input and shows it.
    PtySession session = spawn("stty -icanon -echo min 1; printf 'ab\\033[6n'; head -c 6 | od -An -c");
    Drained drained = drain(session);
    EXPECT_EQ(drained.exit_code, 0);
    EXPECT_NE(drained.text.find("033   [   1   ;   3   R"), std::string::npos) << drained.text;
}

TEST(PtySession, WritingToABusyChildNeverBlocksTheHolder) {
    // The child reads nothing for a second; a blocking write would stall
    // after a few kilobytes until it starts reading.
    PtySession session = spawn(
        "stty raw -echo; echo ready; sleep 1; x=$(head -c 300000); printf '%s' \"$x\" | wc -c; "
        "printf '%s' \"$x\" | tr -s ab");
    std::string seen;
    output_until(session, "ready", seen);
    auto started = Clock::now();
    pty_write(session, std::string(200000, 'a'));
    pty_write(session, std::string(100000, 'b'));
    EXPECT_LT(Clock::now() - started, 250ms);
    Drained drained = drain(session);
    EXPECT_EQ(drained.exit_code, 0);
    EXPECT_NE(drained.text.find("300000"), std::string::npos) << drained.text;
    EXPECT_NE(drained.text.find("ab"), std::string::npos) << "input arrives whole and in order";
}

// Worst of several calls the UI thread makes each frame.
template <class Call>
Clock::duration slowest_of(int times, Call call) {
    Clock::duration slowest{};
    for (int i = 0; i < times; ++i) {
        auto started = Clock::now();
        call(i);
        slowest = std::max(slowest, Clock::now() - started);
        std::this_thread::sleep_for(10ms);
    }
    return slowest;
}

// Floods no holder call may wait on: a full-screen program that asks for
// the cursor position without end and never reads the answers (its input
// fills up), and one that asks for a screenful of work per few bytes.
TEST(PtySession, HostileFloodsNeverStallTheHolder) {
    struct Flood {
        const char* name;
        const char* unit;
    };
    for (const Flood& flood : {Flood{"cursor reports, never read", "\\033[6n"},
                               Flood{"repeats and scrolls", "a\\033[65535b\\033[65535S\\033[2;69r\\n\\n"}}) {
        SCOPED_TRACE(flood.name);
        PtySession session =
            spawn(std::string("stty raw -echo; echo ready; yes \"$(printf '") + flood.unit + "')\"", 250, 70);
        std::string seen;
        output_until(session, "ready", seen);
        std::this_thread::sleep_for(300ms);  // long enough for the child's input to fill
        auto typing = slowest_of(20, [&](int) { pty_write(session, "k"); });
        auto painting = slowest_of(20, [&](int) { std::lock_guard lock(session.terminal->mutex); });
        auto resizing = slowest_of(10, [&](int i) { pty_resize(session, {.cols = static_cast<std::uint16_t>(250 + i % 2), .rows = 70}); });
        // A stall waits on the child, which never reads: a second is far
        // beyond any call's share of a loaded machine, and far short of that.
        EXPECT_LT(typing, 1s);
        EXPECT_LT(painting, 1s);
        EXPECT_LT(resizing, 1s);
        {
            std::lock_guard lock(session.writer->mutex);
            EXPECT_LE(session.writer->backlog.size(), 64u * 1024 + 20) << "answers nobody reads pile up";
        }
        auto started = Clock::now();
        { PtySession dropped = std::move(session); }
        EXPECT_LT(Clock::now() - started, 2s);
    }
}

// A holder that takes output only now and then holds a flood back: what
// waits for it stays near the bound, all of it arrives, and Exit comes
// after the last of it.
TEST(PtySession, UntakenOutputIsBoundedAndTheCommandWaits) {
    constexpr std::size_t kFlood = 20'000'000;
    constexpr std::size_t kBound = (4u << 20) + 8 * 1024;  // the bound and one read
    PtySession session = spawn("head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' x; echo; echo END");
    std::size_t total = 0;
    std::size_t most_waiting = 0;
    std::string tail;  // the last output, for an END cut between events
    std::optional<std::string> tail_at_exit;
    for (auto deadline = Clock::now() + kGenerous; !tail_at_exit && Clock::now() < deadline;) {
        std::this_thread::sleep_for(500ms);  // away: the command runs ahead of the holder
        std::vector<PtyEvent> batch;  // held while counted, so nothing more comes meanwhile
        for (auto event = session.events.try_recv(); event; event = session.events.try_recv())
            batch.push_back(std::move(*event));
        std::size_t waiting = 0;
        for (const PtyEvent& event : batch) {
            if (event.kind == PtyEvent::Kind::Exit) {
                tail_at_exit = tail;
                break;
            }
            waiting += event.text.size();
            tail = (tail + event.text).substr(std::max(tail.size() + event.text.size(), std::size_t{8}) - 8);
        }
        total += waiting;
        most_waiting = std::max(most_waiting, waiting);
    }
    ASSERT_TRUE(tail_at_exit);
    EXPECT_NE(tail_at_exit->find("END"), std::string::npos);
    EXPECT_LE(most_waiting, kBound);
    EXPECT_GE(total, kFlood);
}

// Output styled into a block by the session: the holder, taking it now and
// then while a flood streams, ends with all of it by the time Exit comes,
// styled, and no Output event ever reaches it.
TEST(PtySession, OutputStyledIntoABlockIsWholeWhenExitComes) {
    auto spawned = spawn_pty_command("printf '\\033[31mred\\033[0m\\n'; head -c 3000000 /dev/zero | tr '\\0' x; "
                                     "printf '\\nlast line\\n'",
                                     "/", {.cols = 80, .rows = 24}, {}, RecordShellState::No, OutputTo::Block);
    ASSERT_TRUE(spawned);
    PtySession session = std::move(*spawned);
    ASSERT_TRUE(session.feed);
    Block block;
    ScreenModeScan modes;
    std::size_t takes = 0;
    std::optional<PtyEvent> exit;
    for (auto deadline = Clock::now() + kGenerous; !exit && Clock::now() < deadline;) {
        for (auto event = session.events.try_recv(); event; event = session.events.try_recv()) {
            ASSERT_EQ(event->kind, PtyEvent::Kind::Exit) << "output reached the events";
            exit = std::move(*event);
        }
        takes += take_feed(*session.feed, block, modes) ? 1 : 0;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(exit);
    takes += take_feed(*session.feed, block, modes) ? 1 : 0;
    EXPECT_EQ(exit->exit_code, 0);
    EXPECT_GT(takes, 0u);
    EXPECT_TRUE(block.truncated);
    const StyledLines lines = block_lines(block);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "red");
    EXPECT_EQ(lines[0].spans[0].fg, 2u);
    EXPECT_EQ(lines.back().text, "last line");
    EXPECT_FALSE(modes.draws_screen());
}

// Every byte a command writes reaches the block once and in order, however
// the reads and the styler's batches fall: a colour change before every
// word, wide characters and lines cut anywhere by the terminal's reads.
TEST(PtySession, ColouredOutputReachesTheBlockByteForByte) {
    qov::test::TempDir dir;
    std::string text;
    for (int i = 0; text.size() < 600'000; ++i) {
        text += "\x1b[38;2;" + std::to_string(i % 256) + ";9;" + std::to_string(i % 7) + "mword" + std::to_string(i);
        text += i % 5 == 0 ? " \x1b[1;3" + std::to_string(i % 8) + "m\u00e9t\u00e9 \u4e16\n" : " ";
    }
    text += "\x1b[0mend\n";
    const auto file = dir.path() / "coloured.txt";
    std::ofstream(file, std::ios::binary) << text;
    auto spawned = spawn_pty_command("cat ./coloured.txt", dir.path().string(), {.cols = 200, .rows = 50}, {}, RecordShellState::No,
                                     OutputTo::Block);
    ASSERT_TRUE(spawned);
    PtySession session = std::move(*spawned);
    Block block;
    ScreenModeScan modes;
    std::optional<PtyEvent> exit;
    for (auto deadline = Clock::now() + 2 * kGenerous; !exit && Clock::now() < deadline;) {
        for (auto event = session.events.try_recv(); event; event = session.events.try_recv()) exit = std::move(*event);
        take_feed(*session.feed, block, modes);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(exit);
    take_feed(*session.feed, block, modes);
    std::string shown;  // the terminal turns each line feed into CR LF
    for (const char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_FALSE(block.truncated);
    EXPECT_TRUE(block.output == shown) << "got " << block.output.size() << " bytes of " << shown.size();
    EXPECT_TRUE(block_lines(block) == ansi_lines(shown, ScreenSize{200, 50}).lines());
}

// A long output grows in the session's styler, not in the holder: past its
// first 64 KiB every addition the holder takes fits in the room it was
// handed, so its frames never grow (and fault in) the output. All of it
// arrives, in order.
TEST(PtySession, AGrowingOutputIsTakenWithoutGrowingInTheHolder) {
    auto spawned = spawn_pty_command("seq 1 90000", "/", {.cols = 80, .rows = 24}, {}, RecordShellState::No, OutputTo::Block);
    ASSERT_TRUE(spawned);
    PtySession session = std::move(*spawned);
    Block block;
    ScreenModeScan modes;
    int grown_by_holder = 0, additions = 0;
    std::optional<PtyEvent> exit;
    const auto take = [&] {
        bool addition = false;
        {
            std::lock_guard lock(session.feed->mutex);
            addition = session.feed->published && !session.feed->published->replaces;
        }
        const char* before = block.output.data();
        const bool large = block.output.size() >= 64 * 1024;
        if (!take_feed(*session.feed, block, modes) || !addition || !large) return;
        ++additions;
        grown_by_holder += block.output.data() != before ? 1 : 0;
    };
    for (auto deadline = Clock::now() + kGenerous; !exit && Clock::now() < deadline;) {
        for (auto event = session.events.try_recv(); event; event = session.events.try_recv()) exit = std::move(*event);
        take();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(exit);
    take_feed(*session.feed, block, modes);
    EXPECT_EQ(grown_by_holder, 0) << "of " << additions << " additions taken past 64 KiB";
    const StyledLines lines = block_lines(block);
    ASSERT_EQ(lines.size(), 90000u);
    EXPECT_EQ(lines.front().text, "1");
    EXPECT_EQ(lines[44999].text, "45000");
    EXPECT_EQ(lines.back().text, "90000");
}

TEST(PtySession, OutputIsReadWhileAnswersWaitForAChildThatDoesNotRead) {
    PtySession session = spawn("stty raw -echo; yes \"$(printf '\033[6n')\" | head -c 100000; echo flood-done");
    std::string seen;
    EXPECT_NE(output_until(session, "flood-done", seen).find("flood-done"), std::string::npos);
    EXPECT_EQ(drain(session).exit_code, 0);
}

std::size_t entries_in(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Waits until the process has no more descriptors and threads than given.
bool settles_back_to(std::size_t fds, std::size_t threads) {
    auto deadline = Clock::now() + kGenerous;
    while (Clock::now() < deadline) {
        if (entries_in("/proc/self/fd") <= fds && entries_in("/proc/self/task") <= threads) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(PtySession, DroppingTheSessionClosesTheTerminalADaemonKeepsOpen) {
    const std::size_t fds = entries_in("/proc/self/fd");
    const std::size_t threads = entries_in("/proc/self/task");
    // The daemon leaves the command's process group and keeps the terminal
    // as its input and output, so the end of output never comes.
    PtySession session = spawn("(trap '' HUP; exec setsid sleep 60) & echo $!; sleep 0.3");
    Drained drained = drain(session);
    ASSERT_EQ(drained.exit_code, 0);
    const pid_t daemon = std::stoi(drained.text);
    ASSERT_TRUE(is_alive(daemon));
    { PtySession dropped = std::move(session); }
    EXPECT_TRUE(settles_back_to(fds, threads)) << entries_in("/proc/self/fd") << " descriptors (" << fds
                                               << " before), " << entries_in("/proc/self/task") << " threads ("
                                               << threads << " before)";
    ::kill(daemon, SIGKILL);
}

// Stands in for the window: it sleeps until woken, then drains everything.
class WokenHolder {
public:
    WokenHolder() {
        set_pty_output_waker([this] {
            std::lock_guard lock(mutex_);
            is_woken_ = true;
            ++wakes_;
            wake_.notify_one();
        });
    }
    ~WokenHolder() { set_pty_output_waker({}); }
    WokenHolder(const WokenHolder&) = delete;
    WokenHolder& operator=(const WokenHolder&) = delete;

    bool wait_for_wake(Clock::duration within) {
        std::unique_lock lock(mutex_);
        bool woken = wake_.wait_for(lock, within, [&] { return is_woken_; });
        is_woken_ = false;
        return woken;
    }
    int wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool is_woken_ = false;
    int wakes_ = 0;
};

TEST(PtySession, OutputWakesTheHolderAtOnceAndAFloodOnlyNowAndThen) {
    WokenHolder holder;
    PtySession session = spawn("stty -onlcr; sleep 0.3; yes 0123456789 | head -c 2000000; sleep 0.3; printf the-end");
    std::string text;
    bool exited = false;
    auto started = Clock::now();
    int output_events = 0;
    // Every piece of output, the last one and Exit included, comes with a
    // wake: a holder that drains only when woken sees it all.
    while (!exited) {
        ASSERT_TRUE(holder.wait_for_wake(kGenerous)) << "output left without a wake; seen " << text.size();
        while (auto event = session.events.try_recv()) {
            if (event->kind == PtyEvent::Kind::Exit) {
                exited = true;
            } else {
                text += event->text;
                ++output_events;
            }
        }
    }
    auto elapsed = Clock::now() - started;
    EXPECT_TRUE(text.ends_with("the-end"));
    EXPECT_EQ(text.size(), 2000000u + 7u);
    const auto budget = elapsed / 8ms + 4;  // at most one wake per interval, plus the quiet-spell ones
    EXPECT_LE(holder.wakes(), budget) << output_events << " output events";
}

// Keys typed as a program quits were never read by it; they come back with
// Exit instead of dying with the command's terminal. Half a line (raw mode)
// and whole lines (cooked mode) alike.
TEST(PtySession, ExitCarriesWhatTheChildNeverRead) {
    struct Case {
        const char* name;
        const char* command;
        const char* typed;
    };
    const Case kCases[] = {
        {"cooked, whole line", "echo ready; sleep 0.5", "echo next\r"},
        {"raw, half a line", "stty raw -echo; echo ready; sleep 0.5", "ech"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PtySession session = spawn(c.command);
        std::string seen;
        output_until(session, "ready", seen);
        pty_write(session, c.typed);
        Drained drained = drain(session);
        ASSERT_TRUE(drained.exit_code);
        const PtyEvent& exit = drained.events.back();
        std::string typed = c.typed;
        std::string unread = exit.unread_input;
        std::replace(typed.begin(), typed.end(), '\r', '\n');
        std::replace(unread.begin(), unread.end(), '\r', '\n');
        EXPECT_EQ(unread, typed);
    }
}

TEST(PtySession, ResizeReachesTheChildAndTheGrid) {
    PtySession session = spawn("stty size; read line; stty size", 80, 24);
    std::string seen;
    EXPECT_NE(output_until(session, "24 80", seen).find("24 80"), std::string::npos);
    pty_resize(session, {.cols = 100, .rows = 30});
    {
        std::lock_guard lock(session.terminal->mutex);
        EXPECT_EQ(session.terminal->terminal.grid.cols, 100);
        EXPECT_EQ(session.terminal->terminal.grid.rows, 30);
    }
    write_to_pty(session, "\n");
    EXPECT_NE(output_until(session, "30 100", seen).find("30 100"), std::string::npos) << seen;
    std::lock_guard lock(session.terminal->mutex);
    EXPECT_NE(screen_text(session.terminal->terminal.grid).find("24 80\n\n30 100"), std::string::npos);
}

// Started in the background, a session takes what its holder gives it at
// once: a resize reaches the child that has not started yet (it starts at
// that size), and keys wait for it in order.
TEST(PtySession, ABackgroundStartTakesResizesAndKeysGivenBeforeItsChildRuns) {
    PtySession session = start_pty_command("stty size; read a; read b; echo \"got $a $b\"", "/",
                                           {.cols = 80, .rows = 24}, {}, RecordShellState::No, OutputTo::Events);
    pty_resize(session, {.cols = 100, .rows = 30});
    write_to_pty(session, "one\n");
    write_to_pty(session, "two\n");
    std::string seen;
    output_until(session, "got one two", seen);
    EXPECT_NE(seen.find("30 100"), std::string::npos) << seen;
    EXPECT_NE(seen.find("got one two"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("one"), seen.rfind("one", seen.find("got"))) << "once: " << seen;
}

// A background start that fails ends the session with its error, and what
// was typed for it back.
TEST(PtySession, AFailedBackgroundStartEndsWithItsError) {
    PtySession session = start_pty_command("echo never", "/nonexistent/qov-start", {.cols = 80, .rows = 24}, {},
                                           RecordShellState::No, OutputTo::Events);
    std::optional<PtyEvent> exit;
    for (auto deadline = Clock::now() + kGenerous; !exit && Clock::now() < deadline;) {
        auto event = session.events.try_recv();
        if (event && event->kind == PtyEvent::Kind::Exit) exit = std::move(*event);
        if (!event) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exit_code, -1);
    EXPECT_FALSE(exit->start_error.empty());
    EXPECT_EQ(exit->start_error.find('\n'), std::string::npos) << "one line: " << exit->start_error;
}

// A password prompt turns the echo off while it reads, and back on after;
// a plain `read` keeps it on throughout.
TEST(PtySession, EchoOffIsSeenWhileAPasswordIsRead) {
    auto echo_off_within = [](PtySession& session, bool wanted) {
        for (auto end = Clock::now() + kGenerous; Clock::now() < end; std::this_thread::sleep_for(10ms))
            if (pty_echo_off(session) == wanted) return true;
        return false;
    };
    PtySession password = spawn("python3 -c 'import getpass; print(\"got\", getpass.getpass())'; read line");
    std::string seen;
    output_until(password, "Password:", seen);
    EXPECT_TRUE(echo_off_within(password, true)) << seen;
    write_to_pty(password, "hunter2\n");
    output_until(password, "got hunter2", seen);
    EXPECT_EQ(seen.find("hunter2"), seen.find("got hunter2") + 4) << "the password was echoed: " << seen;
    EXPECT_TRUE(echo_off_within(password, false)) << "the echo never came back for the next read";

    PtySession plain = spawn("echo ready; read line; echo \"got $line\"");
    seen.clear();
    output_until(plain, "ready", seen);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pty_echo_off(plain));
    write_to_pty(plain, "yes\n");
    EXPECT_NE(output_until(plain, "got yes", seen).find("yes\r\ngot yes"), std::string::npos) << seen;
}

TEST(Utf8Stream, DecodesAcrossChunks) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string text;
        std::string left_pending;
    };
    const Case cases[] = {
        {"whole characters", {"a\u00e9\u20ac\U0001F600"}, "a\u00e9\u20ac\U0001F600", ""},
        {"four bytes split three ways", {"\xf0\x9f", "\x98", "\x80!"}, "\U0001F600!", ""},
        {"incomplete tail stays pending", {"ok\xe2\x82"}, "ok", "\xe2\x82"},
        {"stray continuation byte", {"a\x80z"}, "a\uFFFDz", ""},
        {"truncated sequence before ASCII", {"\xe2\x82z"}, "\uFFFDz", ""},
        {"surrogate encoding is invalid", {"\xed\xa0\x80"}, "\uFFFD\uFFFD\uFFFD", ""},
        {"overlong encoding", {"\xc0\xaf"}, "\uFFFD\uFFFD", ""},
        {"0xFF never pends", {"\xff"}, "\uFFFD", ""},
        {"pending completed, text after", {"\xe2", "\x82\xac rest \u00e9"}, "\u20ac rest \u00e9", ""},
        {"pending broken by ASCII", {"\xe2", "z\xe2\x82\xac"}, "\uFFFDz\u20ac", ""},
        {"pending still cut", {"\xf0", "\x9f", "\x98"}, "", "\xf0\x9f\x98"},
        {"pending completed, another cut", {"\xc3", "\xa9\xe2"}, "\u00e9", "\xe2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pending, text;
        for (const std::string& chunk : c.chunks) text += decode_utf8_stream(pending, chunk);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(pending, c.left_pending);
    }
    // Cut anywhere into two, a text decodes as it does whole.
    const std::string mixed = "a\u00e9\xe2\x82z\U0001F600\x80\u20ac\xf0\x9f\x98b\xed\xa0\x80\u4e16";
    std::string whole_pending;
    const std::string whole = decode_utf8_stream(whole_pending, mixed);
    for (std::size_t cut = 0; cut <= mixed.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string pending;
        std::string text = decode_utf8_stream(pending, mixed.substr(0, cut));
        text += decode_utf8_stream(pending, mixed.substr(cut));
        EXPECT_EQ(text, whole);
        EXPECT_EQ(pending, whole_pending);
    }
}

} // namespace
} // namespace qov::shell

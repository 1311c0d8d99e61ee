/*
 * Runs real shell commands as background jobs and checks how they are awaited, fed, listed,
 * reported and killed. Each test starts jobs into its own registry through the fixture and
 * addresses them by the id it gets back. Awaiting returns when a pattern appears, the job ends or
 * the time runs out, and the outcome says which. The tests depend on a POSIX shell, its common
 * tools and, in one case, python3. Jobs that would outlive a test are killed or stopped at its
 * end.
 */
#include "app/src/agent/tools/jobs.hpp"

#include <csignal>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/src/process_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools {
namespace {
using namespace std::chrono_literals;

class Jobs : public ::testing::Test {
protected:
    // Writing to a job that has ended would otherwise raise SIGPIPE, whose default action ends the
    // test program instead of returning an error.
    void SetUp() override { platform::ignore_broken_pipe_signal(); }
    // A failed start is reported as a test failure and gives 0, which no job in these tests has:
    // the first id is 1.
    std::uint64_t start(std::string_view command) {
        Result<std::uint64_t> id = start_job(command, temp.path(), registry);
        EXPECT_TRUE(id) << (id ? "" : id.error().detail);
        return id ? *id : 0;
    }
    // If the call itself fails, the test is marked failed and goes on with an empty outcome.
    turn::AwaitOutcome await(std::uint64_t id, std::chrono::milliseconds wait, std::optional<std::string> pattern = {}) {
        Result<turn::AwaitOutcome> outcome = exec_await_command(id, wait, pattern, registry);
        EXPECT_TRUE(outcome);
        return outcome ? *outcome : turn::AwaitOutcome{};
    }
    // Declared before the registry, so it is destroyed after it: the jobs' working folder outlives
    // the registry that holds them.
    test::TempDir temp;
    JobRegistry registry;
};

// Tries to connect on loopback and takes a failed connection as proof that nobody listens there.
bool port_is_free(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return !connected;
}

TEST_F(Jobs, HttpServerAwaitedOnItsReadinessLineAndKilled) {
    // Port 0 lets the system choose, so parallel runs do not collide. With -u, Python does not
    // buffer its output, and the readiness line reaches the pipe at once.
    const std::uint64_t id = start("python3 -u -m http.server 0 --bind 127.0.0.1");
    EXPECT_EQ(id, 1u);
    const turn::AwaitOutcome ready = await(id, 30s, "Serving");
    ASSERT_TRUE(ready.matched) << ready.output;
    EXPECT_FALSE(ready.exited);
    // The number in the answer is the time allowed, not the time that passed.
    EXPECT_TRUE(turn::await_answer(id, 30s, ready).starts_with("job 1 is running; matched pattern after 30000ms budget\nServing"));
    const std::size_t at = ready.output.find("port ");
    ASSERT_NE(at, std::string::npos);
    // Skips the five characters of "port "; stoi then stops at the first character that is not a
    // digit.
    const int port = std::stoi(ready.output.substr(at + 5));
    EXPECT_FALSE(port_is_free(port));
    ASSERT_TRUE(exec_process_kill(id, registry));
    const turn::AwaitOutcome ended = await(id, 10s);
    EXPECT_TRUE(ended.exited);
    // A death by signal is reported the way shells do it, as 128 plus the signal number: 128 + 15
    // = 143 for SIGTERM.
    EXPECT_EQ(ended.exit_code, 128 + SIGTERM);
    EXPECT_TRUE(port_is_free(port));
    EXPECT_TRUE(exec_process_kill(id, registry));  // harmless once ended
}

TEST_F(Jobs, WriteStdinFeedsCatAndEndedJobsAreHandedOutOnce) {
    const std::uint64_t cat = start("cat");
    ASSERT_TRUE(exec_write_stdin(cat, "hello\n", registry));
    EXPECT_TRUE(await(cat, 10s, "hello").matched);
    EXPECT_TRUE(exec_write_stdin(cat, "", registry));
    const std::uint64_t quick = start("echo done; exit 4");
    EXPECT_EQ(quick, 2u);
    // The pattern cannot appear, so the await comes back because the job ended, well before its
    // time is up.
    const turn::AwaitOutcome done = await(quick, 10s, "never printed");
    EXPECT_TRUE(done.exited);
    EXPECT_EQ(turn::await_answer(quick, 10s, done), "job 2 exited, exit_code=4\ndone\n");
    EXPECT_FALSE(exec_write_stdin(quick, "x", registry).ok() &&
                 exec_write_stdin(quick, "x", registry).ok());  // the pipe's reader is gone

    // Ended jobs stay in the list, and the newest comes first: job 2 stands before job 1.
    EXPECT_EQ(exec_process_list(registry).size(), 2u);
    const std::string listing = turn::process_list_text(exec_process_list(registry));
    EXPECT_TRUE(listing.starts_with("job 2  exited(4)  0s  " + temp.path().string() + "  echo done; exit 4\njob 1  running  "))
        << listing;
    // Only ended jobs are handed out, so the running cat is missing here, and a second call gives
    // none. The note below still names job 2 afterwards, so it does not depend on the hand-out.
    const auto stopped = take_stopped_jobs(registry);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].id, 2u);
    EXPECT_EQ(stopped[0].exit_code, 4);
    EXPECT_TRUE(take_stopped_jobs(registry).empty());
    EXPECT_EQ(stopped_jobs_note(registry),
              " NOTE: a background job you started is no longer running — job 2 (exit 4): echo done; exit 4. If that was "
              "the server for this address, restart it with run_command(run_in_background) and await_command; do not "
              "conclude the code is broken.");
    stop_all_jobs(registry);
    EXPECT_TRUE(await(cat, 10s).exited);
}

TEST_F(Jobs, AnEndedJobsAnswerHoldsAllItPrinted) {
    // The job ends at once after its output: the answer waits for the pipes.
    const std::uint64_t loud = start("seq 1 20000; echo last >&2; exit 3");
    const turn::AwaitOutcome ended = await(loud, 30s, "never printed");
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.exit_code, 3);
    EXPECT_NE(ended.output.find("\n20000\n"), std::string::npos) << "the output's end was dropped";
    EXPECT_NE(ended.output.find("last"), std::string::npos) << "the error stream's end was dropped";

    // What a child left behind prints just after the job ends is the job's.
    const std::uint64_t late = start("(sleep 0.1; echo late) & echo early; exit 0");
    const turn::AwaitOutcome after = await(late, 30s, "never printed");
    ASSERT_TRUE(after.exited);
    EXPECT_EQ(after.output, "early\nlate\n");

    // One that keeps the pipes open does not hold back the job's end.
    const std::uint64_t parent = start("sleep 30 & echo parent; exit 0");
    const turn::AwaitOutcome left = await(parent, 30s, "never printed");
    EXPECT_TRUE(left.exited);
    EXPECT_NE(left.output.find("parent"), std::string::npos);
    stop_all_jobs(registry);
}

TEST_F(Jobs, UnknownIdsAndTimeouts) {
    EXPECT_EQ(exec_await_command(0, 0ms, std::nullopt, registry).error().detail, "<no job 0>");
    EXPECT_EQ(exec_write_stdin(7, "x", registry).error().detail, "<no job 7>");
    EXPECT_EQ(exec_process_kill(7, registry).error().detail, "<no job 7>");
    EXPECT_EQ(turn::process_list_text({}), "<no background jobs>");
    EXPECT_FALSE(stopped_jobs_note(registry));
    Result<std::uint64_t> bad = start_job("true", temp / "missing", registry);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().detail.starts_with("<could not start job: "));
    const std::uint64_t id = start("sleep 100");
    EXPECT_EQ(id, 1u);  // the failed start took no id
    const auto started = std::chrono::steady_clock::now();
    // A zero wait looks once and returns; without a match that is an answer, not an error.
    const turn::AwaitOutcome still = await(id, 0ms, "x");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(turn::await_answer(id, 0ms, still).starts_with("job 1 is STILL RUNNING (no match within 0ms) — this is not a failure"));
    // The empty pattern matches even though the job has printed nothing.
    EXPECT_TRUE(await(id, 0ms, "").matched);
    // Longer requests are cut to ten minutes; no request at all means thirty seconds.
    EXPECT_EQ(turn::await_time_limit(900'000), 600'000ms);
    EXPECT_EQ(turn::await_time_limit(std::nullopt), 30'000ms);
    stop_all_jobs(registry);
}

// A job that never reads: the write gives up, and the registry stays usable meanwhile.
TEST_F(Jobs, StuckStdinIsBoundedAndBlocksNothing) {
    const std::uint64_t id = start("sleep 100");
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        // One MiB is more than the pipe holds and sleep never reads, so the write can end only by
        // its own time limit.
        Result<void> written = exec_write_stdin(id, std::string(1 << 20, 'x'), registry);
        EXPECT_EQ(written.error().detail, "<could not write to job 1: timed out>");
        finished = true;
    });
    std::this_thread::sleep_for(500ms);
    const auto asked = std::chrono::steady_clock::now();
    // Would wait here if the stuck writer held the registry's lock. That the writer is still
    // unfinished below shows the two really overlapped.
    EXPECT_TRUE(take_stopped_jobs(registry).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_FALSE(finished);
    writer.join();
    stop_all_jobs(registry);
}

TEST_F(Jobs, LateMarkerAfterAMegabyteIsStillMatched) {
    // Prints about 1.1 MB in lines of 100 characters before the marker, so the middle of the
    // output has been dropped when READY arrives.
    const std::uint64_t id = start("head -c 1100000 /dev/zero | tr '\\0' 'a' | fold -w 100; echo READY; sleep 100");
    const turn::AwaitOutcome ready = await(id, 30s, "READY");
    EXPECT_TRUE(ready.matched);
    EXPECT_LT(ready.output.size(), kJobOutputHeadBytes + 2 * kJobOutputTailBytes + 200);
    EXPECT_NE(ready.output.find(" bytes dropped]…\n"), std::string::npos);
    stop_all_jobs(registry);
}

TEST_F(Jobs, KillReachesGrandchildrenThatLeftTheGroup) {
    // setsid moves one sleep into a session and group of its own, where a signal to the job's
    // group does not reach it. The final wait keeps the shell alive as parent of both.
    const std::uint64_t id = start("setsid sleep 300 & sleep 300 & echo started; wait");
    ASSERT_TRUE(await(id, 10s, "started").matched);
    std::vector<int> tree;
    // "started" may be printed before both children are visible, so this looks up to 50 times, 50
    // ms apart, sleeping before it takes the lock. The pids must be gathered before the kill: once
    // the shell is dead, its children get another parent.
    for (int tries = 0; tries < 50 && tree.size() < 2; ++tries) {
        std::this_thread::sleep_for(50ms);
        tree.clear();
        std::lock_guard lock(registry.mutex);
        tree = platform::descendant_pids(registry.jobs.at(id).process.pid());
    }
    ASSERT_GE(tree.size(), 2u);
    ASSERT_TRUE(exec_process_kill(id, registry));
    EXPECT_TRUE(await(id, 10s).exited);
    for (int pid : tree) {
        bool gone = false;
        for (int tries = 0; tries < 100 && !gone; ++tries) {
            // Signal 0 delivers nothing and only tests whether the pid exists. A dead process
            // keeps its pid until its parent collects it, hence the retries for about five
            // seconds.
            gone = ::kill(pid, 0) != 0;
            if (!gone) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(gone) << pid;
    }
}

} // namespace
} // namespace qov::agent::tools

/*
 * Runs real shells on pseudo-terminals and checks what the master side gets back: window size, end
 * of output, exit status, start failure and input taken back unread. Tests with a child start it
 * on the slave, close the parent's copy, read the master to its end and only then wait for the
 * exit code. Draining first keeps a child from blocking on a full terminal buffer.
 */
#include "platform/src/pseudo_terminal.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>

namespace qov::platform {
namespace {

using namespace std::chrono_literals;

// Everything the child writes until the end of output, or until the deadline.
struct Drained {
    std::string text;
    bool reached_end = false;
};

// An empty wanted string means read to the end. Otherwise the search covers all text so far, so a
// match split over two reads is still found.
Drained drain_until(const Fd& master, const std::string& wanted, std::chrono::milliseconds within) {
    Drained drained;
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!wanted.empty() && drained.text.find(wanted) != std::string::npos) return drained;
        pollfd ready{master.get(), POLLIN, 0};
        // The short timeout brings the loop back to its deadline; a hangup also makes poll return
        // above zero, so the end reaches read_pty.
        if (::poll(&ready, 1, 50) <= 0) continue;
        char buffer[4096];
        std::size_t n = read_pty(master, buffer, sizeof buffer);
        if (n == 0) {
            drained.reached_end = true;
            return drained;
        }
        drained.text.append(buffer, n);
    }
    return drained;
}

Process spawn_sh(PtyPair& pair, const std::string& script) {
    auto process = spawn_on_pty(pair.slave, {.argv = {"/bin/sh", "-c", script}});
    EXPECT_TRUE(process.ok()) << (process.ok() ? "" : process.error().detail);
    // The master sees the end only once no slave descriptor is open, so the parent's own must go.
    pair.slave.reset();
    return process.ok() ? std::move(*process) : Process{};
}

TEST(PseudoTerminal, ChildSeesSizeAndResizeThenOutputEnds) {
    auto pair = open_pty(100, 30);
    ASSERT_TRUE(pair.ok()) << pair.error().detail;
    Process child = spawn_sh(*pair, "stty size; tty; read line; stty size");
    ASSERT_TRUE(child.child);
    EXPECT_NE(drain_until(pair->master, "/dev/pts/", 10s).text.find("/dev/pts/"), std::string::npos);

    ASSERT_TRUE(resize_pty(pair->master, 50, 20).ok());
    // The shell waits in read until this newline, so the second stty runs after the resize. It
    // prints rows before columns, hence "20 50".
    ASSERT_TRUE(write_all(pair->master, "\n"));
    auto rest = drain_until(pair->master, "", 10s);
    EXPECT_NE(rest.text.find("20 50"), std::string::npos) << rest.text;
    EXPECT_TRUE(rest.reached_end) << "EIO must read as the end of output";
    EXPECT_EQ(wait_process(child), 0);
}

TEST(PseudoTerminal, ExitStatusAndStartFailure) {
    auto pair = open_pty(80, 24);
    ASSERT_TRUE(pair.ok());
    Process child = spawn_sh(*pair, "printf done; exit 3");
    EXPECT_TRUE(drain_until(pair->master, "", 10s).reached_end);
    EXPECT_EQ(wait_process(child), 3);

    auto other = open_pty(80, 24);
    ASSERT_TRUE(other.ok());
    auto missing = spawn_on_pty(other->slave, {.argv = {"qov-no-such-program"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// What reached the terminal is taken back the moment its write returned,
// though the kernel hands it to the reading side a little later.
TEST(PseudoTerminal, TypedBytesAreTakenBackAsSoonAsTheirWriteReturns) {
    auto pair = open_pty(80, 24);
    ASSERT_TRUE(pair.ok());
    int missed = 0;
    for (int round = 0; round < 500; ++round) {
        ASSERT_TRUE(write_all(pair->master, "htop"));
        if (take_unread_input(pair->slave, 64) != "htop") ++missed;
    }
    EXPECT_EQ(missed, 0) << "rounds whose bytes were not taken back";
}

} // namespace
} // namespace qov::platform

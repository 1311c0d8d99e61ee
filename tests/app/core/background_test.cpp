/*
 * Checks what background threads hand to the frame loop: a job's result with its wake-up, the next
 * repaint delay, and queued notices. All three go through process-wide state, so a test must clear
 * what it sets or finds there.
 */
#include "app/src/core/background.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/core/notices.hpp"

namespace qov::core {
namespace {
using namespace std::chrono;

TEST(Background, JobSendsOnceAndWakesTheFrame) {
    std::atomic<int> wakes{0};
    set_repaint_waker([&] { ++wakes; });
    platform::Receiver<int> rx = spawn_job([] { return 42; });
    const auto deadline = steady_clock::now() + seconds(30);
    auto result = rx.try_recv();
    while (!result && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        result = rx.try_recv();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    while (wakes.load() == 0 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
    // The result can arrive before the wake-up, hence the second wait above.
    EXPECT_EQ(wakes.load(), 1);
    // The waker refers to a local counter and must be gone before that is.
    set_repaint_waker({});
}

TEST(Background, SmallestRepaintDelayWinsAndIsTakenOnce) {
    EXPECT_EQ(take_repaint_after(), std::nullopt);
    request_repaint_after(milliseconds(500));
    std::thread([] { request_repaint_after(milliseconds(33)); }).join();
    request_repaint_after(milliseconds(120));
    EXPECT_EQ(take_repaint_after(), milliseconds(33));
    EXPECT_EQ(take_repaint_after(), std::nullopt);
}

TEST(NoticeQueue, PushesFromThreadsDrainOnceInOrder) {
    drain_notices();
    std::thread([] { push_notice("from a thread"); }).join();
    // An empty notice is kept like any other.
    push_notice("");
    EXPECT_EQ(drain_notices(), (std::vector<std::string>{"from a thread", ""}));
    EXPECT_TRUE(drain_notices().empty());
}

} // namespace
} // namespace qov::core

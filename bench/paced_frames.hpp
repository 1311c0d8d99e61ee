// bench/paced_frames.hpp
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/src/pty.hpp"

namespace qov::bench {

// Frames paced as the window's loop paces frames without input: the next one
// comes when output wakes the window or a frame's repaint falls due, and
// never sooner than a thirtieth of a second after the last one began.
class PacedFrames {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kQuietInterval = std::chrono::microseconds(33'334);

    PacedFrames() {
        shell::set_pty_output_waker([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            wake_.notify_one();
        });
    }
    ~PacedFrames() { shell::set_pty_output_waker({}); }
    PacedFrames(const PacedFrames&) = delete;
    PacedFrames& operator=(const PacedFrames&) = delete;

    // Waits for the frame after the one that began at `began`, which asked
    // for a repaint `after` it (the headless context's repaint_wait; none:
    // only output wakes it, a second at most).
    void wait_after(Clock::time_point began, std::optional<std::chrono::nanoseconds> after) {
        const auto due = began + (after ? *after : std::chrono::nanoseconds(std::chrono::seconds(1)));
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, due, [&] { return woken_; });
            woken_ = false;
        }
        std::this_thread::sleep_until(began + kQuietInterval);
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

} // namespace qov::bench

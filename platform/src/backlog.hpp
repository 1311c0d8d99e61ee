// platform/src/backlog.hpp
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace qov::platform {

// What a producer has sent on a channel that its consumer has not taken
// yet, in bytes, so that a reader of a fast source (a socket) stops reading
// while the consumer (the frame) is behind. Shared by both ends; any thread.
class Backlog {
public:
    // Counts `bytes` until the returned token is destroyed: the value sent
    // carries it, and taking and dropping the value gives the bytes back.
    std::shared_ptr<const void> hold(std::size_t bytes) {
        {
            std::lock_guard lock(state_->mutex);
            state_->bytes += bytes;
        }
        const std::shared_ptr<State> state = state_;
        return std::shared_ptr<const void>(state.get(), [state, bytes](const void*) {
            std::lock_guard lock(state->mutex);
            state->bytes -= bytes;
            state->taken.notify_all();
        });
    }

    // Blocks while `limit` bytes or more are held and `keep_waiting()` says
    // so, asking it again every `slice`.
    template <class Rep, class Period>
    void wait_below(std::size_t limit, std::chrono::duration<Rep, Period> slice, const std::function<bool()>& keep_waiting) {
        std::unique_lock lock(state_->mutex);
        while (state_->bytes >= limit) {
            lock.unlock();
            if (!keep_waiting()) return;
            lock.lock();
            state_->taken.wait_for(lock, slice, [&] { return state_->bytes < limit; });
        }
    }

    std::size_t held() const {
        std::lock_guard lock(state_->mutex);
        return state_->bytes;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable taken;
        std::size_t bytes = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace qov::platform

// app/src/core/background.cpp
#include "app/src/core/background.hpp"

#include <algorithm>
#include <mutex>

namespace qov::core {
namespace {

// Carries repaint requests from any thread to the frame loop through one state behind a mutex. An
// immediate request calls the waker; a delayed one is only stored until the runner takes it.
struct RepaintState {
    std::mutex mutex;
    std::function<void()> waker;
    std::optional<std::chrono::milliseconds> pending_delay;
};

RepaintState& repaint_state() {
    static auto* state = new RepaintState;  // leaked: workers ask for repaints during exit too
    return *state;
}

} // namespace

void request_repaint() {
    // Copied under the lock but called outside it, so a waker that calls back into these functions
    // cannot deadlock.
    std::function<void()> waker;
    {
        std::lock_guard lock(repaint_state().mutex);
        waker = repaint_state().waker;
    }
    if (waker) waker();
}

void request_repaint_after(std::chrono::milliseconds delay) {
    RepaintState& state = repaint_state();
    std::lock_guard lock(state.mutex);
    // With 500 ms pending, 200 replaces it and 800 leaves it.
    state.pending_delay = state.pending_delay ? std::min(*state.pending_delay, delay) : delay;
}

std::optional<std::chrono::milliseconds> take_repaint_after() {
    RepaintState& state = repaint_state();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.pending_delay, std::nullopt);
}

void set_repaint_waker(std::function<void()> waker) {
    std::lock_guard lock(repaint_state().mutex);
    repaint_state().waker = std::move(waker);
}

} // namespace qov::core

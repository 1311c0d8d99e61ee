// app/src/core/background.hpp
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/src/channel.hpp"
#include "platform/src/thread.hpp"

namespace qov::core {

// Background work: one detached thread per job computes once, sends one result
// on its own channel, asks for a repaint and ends. The frame polls the returned
// receiver without blocking; dropping it makes the job's result vanish.

// Wakes the frame now. Callable from any thread; does nothing until the window
// code has connected a waker with set_repaint_waker.
void request_repaint();

// Asks for a frame within `delay`; the smallest request since the runner last
// looked wins. Callable from any thread.
void request_repaint_after(std::chrono::milliseconds delay);

// The runner's side: the smallest pending delay, cleared by the call.
std::optional<std::chrono::milliseconds> take_repaint_after();

// The window code connects the toolkit's wake-up here (e.g. glfwPostEmptyEvent);
// the waker must be safe to call from any thread. An empty function disconnects.
void set_repaint_waker(std::function<void()> waker);

// Runs `job` on a detached thread, named `name` when given, and returns the
// receiver of its one result. A thread that cannot be created ends the
// program ("failed to spawn thread").
template <class Job, class T = std::invoke_result_t<Job&>>
platform::Receiver<T> spawn_job(Job job, const char* name = nullptr,
                                platform::SourcePlace spawned_at = platform::SourcePlace::current()) {
    auto [sender, receiver] = platform::make_channel<T>();
    platform::spawn_detached(
        [job = std::move(job), sender = std::move(sender)]() mutable {
            sender.send(job());  // a gone receiver drops the result here
            request_repaint();
        },
        name, spawned_at);
    return std::move(receiver);
}

} // namespace qov::core

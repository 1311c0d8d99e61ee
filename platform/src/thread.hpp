// platform/src/thread.hpp
#pragma once
#include <system_error>
#include <thread>
#include <utility>

namespace qov::platform {

// Ends the program with "failed to spawn thread".
[[noreturn]] void fail_thread_spawn();

// Runs `job` (which may be move-only) on a detached thread of its own. A
// thread that cannot be created ends the program.
template <class Job>
void spawn_detached(Job&& job) {
    try {
        std::thread(std::forward<Job>(job)).detach();
    } catch (const std::system_error&) {
        fail_thread_spawn();
    }
}

// As spawn_detached, but a thread that cannot be created is reported as
// false and `job` is dropped unrun.
template <class Job>
bool try_spawn_detached(Job&& job) {
    try {
        std::thread(std::forward<Job>(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace qov::platform

// platform/src/thread.hpp
#pragma once
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/src/source_place.hpp"

namespace qov::platform {

// Ends the program with "failed to spawn thread".
[[noreturn]] void fail_thread_spawn();

// The calling thread's name as crash reports give it: what the thread last
// set (a text that lives for the program), else "unnamed". Also shown by
// debuggers and ps, cut to 15 bytes.
void set_thread_name(const char* name);
const char* thread_name();

// Lowers the calling thread's share of a busy machine below the window's, so
// work that streams in the background (a flood of output) never holds a
// frame back; on an idle machine it runs as fast as before.
void yield_to_the_window();

// Gives the calling thread a stack of its own for signal handlers, freed
// when the thread ends, so that a thread which overflowed its stack can still
// leave a crash report. Every thread the program starts calls it first (the
// helpers below do); calling it again does nothing.
void use_signal_stack();

// Told about an exception that escaped a spawned job, with the place the
// thread was started from; the thread then ends. Set once at start-up.
using ThreadFailureReporter = void (*)(std::string_view message, const SourcePlace& spawned_at);
void set_thread_failure_reporter(ThreadFailureReporter reporter);
void report_thread_failure(std::exception_ptr failure, const SourcePlace& spawned_at);

// Runs `job` (which may be move-only) on a detached thread of its own, named
// `name` when given. An exception leaving the job is reported and ends only
// that thread: what the job held (its channels' senders) is released. A
// thread that cannot be created ends the program.
template <class Job>
void spawn_detached(Job&& job, const char* name = nullptr,
                    SourcePlace spawned_at = SourcePlace::current()) {
    try {
        std::thread([job = std::decay_t<Job>(std::forward<Job>(job)), name, spawned_at]() mutable {
            use_signal_stack();
            if (name) set_thread_name(name);
            try {
                job();
            } catch (...) {
                report_thread_failure(std::current_exception(), spawned_at);
            }
        }).detach();
    } catch (const std::system_error&) {
        fail_thread_spawn();
    }
}

// As spawn_detached (named `name` when given), but a thread that cannot be
// created is reported as false and `job` is dropped unrun.
template <class Job>
bool try_spawn_detached(Job&& job, const char* name = nullptr) {
    try {
        std::thread([job = std::decay_t<Job>(std::forward<Job>(job)), name]() mutable {
            use_signal_stack();
            if (name) set_thread_name(name);
            job();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// A joinable thread running `job` (named `name` when given) for a caller that
// waits for it. Throws std::system_error as std::thread does when no thread
// can be created; an exception leaving `job` ends the program.
template <class Job>
std::thread start_thread(Job&& job, const char* name = nullptr) {
    return std::thread([job = std::decay_t<Job>(std::forward<Job>(job)), name]() mutable {
        use_signal_stack();
        if (name) set_thread_name(name);
        job();
    });
}

} // namespace qov::platform

#include "platform/src/thread.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>

namespace qov::platform {
namespace {

thread_local const char* t_thread_name = nullptr;
std::atomic<ThreadFailureReporter> g_failure_reporter{nullptr};

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return {};
}

} // namespace

void fail_thread_spawn() {
    std::fputs("failed to spawn thread\n", stderr);
    // Through the terminate handler, so the crash report hook sees it.
    std::terminate();
}

void set_thread_name(const char* name) {
    t_thread_name = name;
    char shown[16] = {};
    std::strncpy(shown, name, sizeof shown - 1);
    pthread_setname_np(pthread_self(), shown);
}

const char* thread_name() { return t_thread_name ? t_thread_name : "unnamed"; }

void set_thread_failure_reporter(ThreadFailureReporter reporter) { g_failure_reporter.store(reporter); }

void report_thread_failure(std::exception_ptr failure, const SourcePlace& spawned_at) {
    const std::string text = failure_text(failure);
    if (ThreadFailureReporter reporter = g_failure_reporter.load()) reporter(text, spawned_at);
    else std::fprintf(stderr, "a worker thread failed: %s\n", text.c_str());
}

} // namespace qov::platform

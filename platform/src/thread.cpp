#include "platform/src/thread.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <csignal>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qov::platform {
namespace {

thread_local const char* t_thread_name = nullptr;

// Room for the crash handler's frames; the page below it stays unmapped so
// that a handler that overran would fault rather than write over memory.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

class SignalStack {
public:
    SignalStack() {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t usable = std::max<std::size_t>(kSignalStackBytes, static_cast<std::size_t>(SIGSTKSZ));
        mapped_ = usable + page;
        void* memory = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return;
        memory_ = static_cast<char*>(memory);
        ::mprotect(memory_, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = memory_ + page;
        stack.ss_size = usable;
        if (::sigaltstack(&stack, nullptr) != 0) release();
    }
    ~SignalStack() {
        if (!memory_) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        release();
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void release() {
        ::munmap(memory_, mapped_);
        memory_ = nullptr;
    }
    char* memory_ = nullptr;
    std::size_t mapped_ = 0;
};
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

void yield_to_the_window() {
    // Per thread on Linux: the thread's id names it. A failure leaves it as it was.
    constexpr int kBackgroundNice = 10;
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
}

void use_signal_stack() {
    // Made first on its thread, so destroyed last at the thread's end.
    thread_local SignalStack stack;
}

void set_thread_failure_reporter(ThreadFailureReporter reporter) { g_failure_reporter.store(reporter); }

void report_thread_failure(std::exception_ptr failure, const SourcePlace& spawned_at) {
    const std::string text = failure_text(failure);
    if (ThreadFailureReporter reporter = g_failure_reporter.load()) reporter(text, spawned_at);
    else std::fprintf(stderr, "a worker thread failed: %s\n", text.c_str());
}

} // namespace qov::platform

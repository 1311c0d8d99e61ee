// app/src/crash/panic.cpp
#include "app/src/crash/panic.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/src/crash/crash_report.hpp"
#include "platform/src/thread.hpp"

namespace qov::crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::filesystem::path g_folder;
std::terminate_handler g_previous_handler = nullptr;
// Set by the first report of the process; the abort that follows a report
// must not write a second one over it.
std::atomic<bool> g_reported{false};

// The folder as bytes, prepared at start-up: a signal handler may not allocate.
char g_folder_bytes[4096] = {};

std::int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

void report(std::string location, std::string message) {
    if (g_reported.exchange(true)) return;
    write_crash_report(g_folder, now_seconds(), {std::move(location), platform::thread_name(), std::move(message)});
}

std::string current_exception_text() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            return error.what();
        } catch (...) {
        }
    }
    return {};
}

std::string location_text(const platform::SourcePlace& where) {
    return std::string(where.file) + ":" + std::to_string(where.line);
}

[[noreturn]] void terminate_hook() {
    report("unknown:0", current_exception_text());
    if (g_previous_handler) g_previous_handler();
    std::abort();
}

void report_worker_failure(std::string_view message, const platform::SourcePlace& spawned_at) {
    // Each failing worker reports: only that thread ends.
    write_crash_report(g_folder, now_seconds(), {location_text(spawned_at), platform::thread_name(), std::string(message)});
}

// Async-signal-safe from here on: no allocation, no locks, no stdio.
struct Buffer {
    char bytes[8192];
    std::size_t size = 0;
    void add(const char* text) {
        while (*text && size + 1 < sizeof bytes) bytes[size++] = *text++;
    }
    void add_escaped(const char* text) {
        for (; *text && size + 2 < sizeof bytes; ++text) {
            const unsigned char c = static_cast<unsigned char>(*text);
            if (c == '"' || c == '\\') bytes[size++] = '\\';
            if (c < 0x20) continue;
            bytes[size++] = static_cast<char>(c);
        }
    }
    void add_number(std::int64_t value) {
        char digits[24];
        int count = 0;
        if (value <= 0) digits[count++] = '0';
        for (; value > 0; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
        while (count > 0 && size + 1 < sizeof bytes) bytes[size++] = digits[--count];
    }
};

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "SIGABRT";
    }
}

// Creates each missing folder of the prepared path, then the report file.
int open_signal_report(std::int64_t seconds) {
    static Buffer path;
    path.size = 0;
    path.add(g_folder_bytes);
    for (std::size_t i = 1; i < path.size; ++i) {
        if (path.bytes[i] != '/') continue;
        path.bytes[i] = '\0';
        ::mkdir(path.bytes, 0700);
        path.bytes[i] = '/';
    }
    path.bytes[path.size] = '\0';
    ::mkdir(path.bytes, 0700);
    path.add("/crash-");
    path.add_number(seconds);
    path.add(".json");
    path.bytes[path.size] = '\0';
    // The owner's alone, as every file of the data folder.
    return ::open(path.bytes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void write_signal_report(int signal) {
    static Buffer json;
    json.size = 0;
    json.add("{\"event\":\"panic\",\"location\":\"unknown:0\",\"message\":\"fatal signal ");
    json.add(signal_name(signal));
    json.add("\",\"thread\":\"");
    json.add_escaped(platform::thread_name());
    json.add("\",\"version\":\"" QOV_VERSION "\"}");
    const int fd = open_signal_report(static_cast<std::int64_t>(::time(nullptr)));
    if (fd < 0) return;
    for (std::size_t done = 0; done < json.size;) {
        const ssize_t wrote = ::write(fd, json.bytes + done, json.size - done);
        if (wrote > 0) done += static_cast<std::size_t>(wrote);
        else if (wrote < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fd);
}

void on_fatal_signal(int signal) {
    if (!g_reported.exchange(true)) write_signal_report(signal);
    // The default action: a core and death by this signal.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// The handlers run on the thread's signal stack, which every thread the
// program starts has, so that a stack overflow can still report.
void install_signal_handlers() {
    platform::use_signal_stack();
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

} // namespace

void install_panic_hook(const std::filesystem::path& folder) {
    g_folder = folder;
    const std::string bytes = folder.string();
    if (bytes.size() < sizeof g_folder_bytes) std::memcpy(g_folder_bytes, bytes.c_str(), bytes.size() + 1);
    platform::set_thread_name("main");
    g_previous_handler = std::set_terminate(&terminate_hook);
    platform::set_thread_failure_reporter(&report_worker_failure);
    install_signal_handlers();
}

void panic(std::string_view message, platform::SourcePlace where) {
    report(location_text(where), std::string(message));
    std::fprintf(stderr, "panic at %s:%u: %.*s\n", where.file, where.line, static_cast<int>(message.size()),
                 message.data());
    std::abort();
}

} // namespace qov::crash

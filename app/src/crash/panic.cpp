// app/src/crash/panic.cpp
#include "app/src/crash/panic.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/src/crash/crash_report.hpp"

namespace qov::app {
namespace {

std::atomic<PanicReporter> g_reporter{&crash::write_crash_report};
std::terminate_handler g_previous_handler = nullptr;

std::string failure_text() {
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

[[noreturn]] void panic_hook() {
    if (PanicReporter reporter = g_reporter.load()) reporter(failure_text());
    if (g_previous_handler) g_previous_handler();
    std::abort();
}

} // namespace

void install_panic_hook() { g_previous_handler = std::set_terminate(&panic_hook); }

void set_panic_reporter(PanicReporter reporter) { g_reporter.store(reporter); }

} // namespace qov::app

#include "app/src/crash/panic.hpp"

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace qov::app {
namespace {

void report_to_stderr(std::string_view message) {
    std::fprintf(stderr, "reported: [%.*s]\n", static_cast<int>(message.size()), message.data());
}

TEST(PanicHookDeathTest, ReporterRunsBeforeThePreviousHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto uncaught_on_a_thread = [] {
        install_panic_hook();
        set_panic_reporter(&report_to_stderr);
        std::thread([] { throw std::runtime_error("boom"); }).join();
    };
    // The previous (default) handler still names the exception after the report.
    EXPECT_DEATH(uncaught_on_a_thread(), "reported: \\[boom\\](.|\n)*terminate called");

    const auto plain_terminate = [] {
        install_panic_hook();
        set_panic_reporter(&report_to_stderr);
        std::terminate();
    };
    EXPECT_DEATH(plain_terminate(), "reported: \\[\\]");
}

} // namespace
} // namespace qov::app

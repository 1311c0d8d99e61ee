/*
 * Checks that a dying process or a failing worker leaves one JSON crash report, whether it ends by
 * panic, uncaught exception, plain terminate or fatal signal. The deadly cases run in a forked
 * child that installs the hook and then fails; the parent checks how the child ended and reads the
 * files it left in the shared folder. Comparing the whole list of reports also proves that no
 * second one was written. The worker case runs in the test process itself, which must survive.
 */
#include "app/src/crash/panic.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/src/crash/crash_report.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/thread.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::crash {
namespace {
namespace fs = std::filesystem;

// Returns the content of each report, or an empty list if the folder was never made. Directory
// order is not defined, so comparing the list as a whole suits at most one report.
std::vector<std::string> reports_in(const fs::path& folder) {
    std::vector<std::string> texts;
    if (!fs::is_directory(folder)) return texts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("crash-"));
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}

// Builds the expected text by plain joining, without JSON escaping, so no argument may hold a
// quote or a backslash. QOV_VERSION must be a string literal, as it is joined to its neighbours at
// compile time.
std::string report_json(const std::string& location, const std::string& message, const std::string& thread) {
    return R"({"event":"panic","location":")" + location + R"(","message":")" + message + R"(","thread":")" +
           thread + R"(","version":")" QOV_VERSION R"("})";
}

class PanicDeathTest : public test::TempDirTest {
protected:
    // Forked, not re-run: the child must write into this test's folder.
    PanicDeathTest() { GTEST_FLAG_SET(death_test_style, "fast"); }
    // Neither "data" nor "crash" exists at the start; writing a report has to create both.
    fs::path folder() const { return temp.path() / "data" / "crash"; }
};

TEST_F(PanicDeathTest, APanicOnMainWritesOneRedactedLineWithItsPlace) {
    // The panic call stands three lines further down and the report must name that line, so keep
    // the distance when you add or remove lines between them.
    const unsigned line = __LINE__ + 3;
    const auto panicking = [this] {
        install_panic_hook(folder());
        panic("gave up: password=hunter2");
    };
    EXPECT_DEATH(panicking(), "panic at .*gave up");
    const std::string location = std::string(__FILE__) + ":" + std::to_string(line);
    // The secret reaches to the end of the message, yet the JSON fields after it stay whole.
    EXPECT_EQ(reports_in(folder()), std::vector{report_json(location, "gave up: [REDACTED]", "main")});
}

TEST_F(PanicDeathTest, AnUncaughtExceptionReportsBeforeThePreviousHandlerAndItsAbortAddsNone) {
    const auto uncaught_on_a_thread = [this] {
        install_panic_hook(folder());
        // The exception leaves the thread's function, so std::terminate ends the process and join
        // never returns. A plain std::thread was given no name, hence "unnamed", and the exception
        // carries no place, hence "unknown:0".
        std::thread([] { throw std::runtime_error("boom"); }).join();
    };
    // The previous (default) handler still names the exception after the report.
    EXPECT_DEATH(uncaught_on_a_thread(), "terminate called");
    EXPECT_EQ(reports_in(folder()), std::vector{report_json("unknown:0", "boom", "unnamed")});

    // Clears the first child's report, so that the next comparison sees only the second child's.
    fs::remove_all(folder());
    const auto plain_terminate = [this] {
        install_panic_hook(folder());
        std::terminate();
    };
    EXPECT_DEATH(plain_terminate(), "");
    // No exception is in flight here, so the message is empty.
    EXPECT_EQ(reports_in(folder()), std::vector{report_json("unknown:0", "", "main")});
}

TEST_F(PanicDeathTest, AFatalSignalWritesAReportThenKillsBySignal) {
    const auto faulting = [this] {
        install_panic_hook(folder());
        std::raise(SIGSEGV);
    };
    // The process must still die by the signal itself: after the report the handler may neither
    // return to normal work nor exit with a code.
    EXPECT_EXIT(faulting(), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(reports_in(folder()), std::vector{report_json("unknown:0", "fatal signal SIGSEGV", "main")});
    // The owner's alone, as every file of the data folder.
    for (const fs::directory_entry& report : fs::directory_iterator(folder()))
        EXPECT_EQ(report.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << report.path();
}

// Each frame holds a buffer the call after it reads, so the compiler can
// neither turn the recursion into a loop nor drop the frames.
int recurse_without_bound(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // Not reached in practice: depth counts up from 0, and with at least 1024 bytes a frame a
    // stack of 8 MiB, for example, is full before 8192 calls.
    if (depth < 0) return 0;
    return recurse_without_bound(depth + 1) + frame[0];
}

// The full stack has no room for a signal handler, so this report can only appear if the handler
// runs on a separate stack in the worker.
TEST_F(PanicDeathTest, AWorkerThatOverflowsItsStackReportsItsName) {
    const auto overflowing = [this] {
        install_panic_hook(folder());
        platform::spawn_detached([] { (void)recurse_without_bound(0); }, "deep-worker");
        // pause returns after a handled signal, hence the loop; main must not end before the
        // worker faults.
        for (;;) ::pause();  // the worker's fault ends the process
    };
    EXPECT_EXIT(overflowing(), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(reports_in(folder()), std::vector{report_json("unknown:0", "fatal signal SIGSEGV", "deep-worker")});
}

// Leaves a mark on stderr for the parent to match, then aborts, since a terminate handler must not
// return.
void previous_handler() {
    std::fputs("previous handler ran\n", stderr);
    std::abort();
}

TEST_F(PanicDeathTest, AnUnwritableFolderWritesNothingAndThePreviousHandlerStillRuns) {
    // A plain file named "data" makes it impossible to create "data/crash".
    temp.write("data", "a file where the folder should be");
    const auto panicking = [this] {
        // Must come before install_panic_hook, which can only pass on to the handler it finds in
        // place.
        std::set_terminate(&previous_handler);
        install_panic_hook(folder());
        std::terminate();
    };
    EXPECT_DEATH(panicking(), "previous handler ran");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(PanicDeathTest, AFailingNamedWorkerReportsAndOnlyItsThreadEnds) {
    install_panic_hook(folder());
    auto [sender, receiver] = platform::make_channel<int>();
    // The spawn call and the throw both stand on the next line, the one the report must name; keep
    // them together there.
    const unsigned line = __LINE__ + 1;
    // The job owns the only sender, so the channel closes just when the job is destroyed.
    platform::spawn_detached([sender = std::move(sender)] { throw std::runtime_error("scan failed: token=abc"); },
                             "scan-worker");
    // The job and its sender end with the thread, after the report: the
    // channel says so, and the program goes on.
    ASSERT_EQ(receiver.recv_for(std::chrono::seconds(30)).status, platform::RecvStatus::Disconnected);
    const std::string location = std::string(__FILE__) + ":" + std::to_string(line);
    EXPECT_EQ(reports_in(folder()), std::vector{report_json(location, "scan failed: [REDACTED]", "scan-worker")});
}

// The second since the epoch names the file, so a later report in the same second replaces the
// earlier one. A cut-off character becomes a single U+FFFD instead of stopping the write, and a
// negative time is written as 0.
TEST(CrashReport, TwoInOneSecondLeaveTheLaterAndABadMessageStillWrites) {
    test::TempDir temp;
    // The order here is place, thread, message, while report_json takes the message before the
    // thread.
    write_crash_report(temp.path(), 1700000000, {"a.cpp:1", "main", "first"});
    write_crash_report(temp.path(), 1700000000, {"a.cpp:2", "main", "second \xE2\x82"});
    EXPECT_EQ(reports_in(temp.path()), std::vector{report_json("a.cpp:2", "second \xEF\xBF\xBD", "main")});
    EXPECT_TRUE(fs::exists(temp.path() / "crash-1700000000.json"));
    write_crash_report(temp.path(), -5, {"b.cpp:3", "unnamed", ""});
    EXPECT_TRUE(fs::exists(temp.path() / "crash-0.json"));
}

} // namespace
} // namespace qov::crash

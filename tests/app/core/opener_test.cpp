/*
 * Checks the two functions that pass a target to the system opener, then the wording used when
 * that fails. The fixture puts a script named xdg-open first on PATH, which appends its arguments
 * to a file. The opener runs as a process of its own, so the tests poll for that file or for a
 * queued notice instead of looking right after the call. The failure messages and display names
 * come from plain functions and are tested without a process.
 */
#include "app/src/core/opener.hpp"

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/src/core/notices.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

// A stand-in xdg-open on PATH that records each argument on a line of its own.
class Opener : public test::TempDirTest {
protected:
    void SetUp() override {
        drain_notices();
        // The script appends, so a second call would add lines instead of hiding the first.
        const fs::path script = temp.write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                                               (temp / "calls").string() + "\"\n");
        ::chmod(script.c_str(), 0755);
        env.set("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
        // A value inherited from the shell could turn opening off for the whole test.
        env.unset("QOV_DISABLE_EXTERNAL_OPEN");
    }
    // The shell creates the file before the loop writes to it, hence the short pause between
    // seeing it and reading it. Returns an empty string if nothing arrives within 30 seconds.
    std::string wait_for_calls() {
        const auto deadline = steady_clock::now() + seconds(30);
        while (steady_clock::now() < deadline) {
            if (fs::exists(temp / "calls")) {
                std::this_thread::sleep_for(milliseconds(50));
                return test::read_file(temp / "calls");
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return {};
    }
    // Draining empties the queue, so the first batch found is returned and a later drain will not
    // see it again.
    std::vector<std::string> wait_for_notices() {
        const auto deadline = steady_clock::now() + seconds(30);
        while (steady_clock::now() < deadline) {
            std::vector<std::string> notices = drain_notices();
            if (!notices.empty()) return notices;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return {};
    }
    test::ScopedEnv env;
};

TEST_F(Opener, TargetIsOneArgumentNeverAShellLine) {
    // A shell would split this at the space and run touch and id; a single recorded line equal to
    // the target shows that none of it was interpreted.
    const std::string target = "/tmp/a b; touch " + (temp / "pwned").string() + " $(id)";
    open_with_system_opener(target);
    EXPECT_EQ(wait_for_calls(), target + "\n");
    EXPECT_FALSE(fs::exists(temp / "pwned"));
    EXPECT_TRUE(drain_notices().empty());
}

TEST_F(Opener, OpenExternalStartsDetached) {
    ASSERT_TRUE(open_external("https://example.invalid/x?a=1&b=2").ok());
    EXPECT_EQ(wait_for_calls(), "https://example.invalid/x?a=1&b=2\n");
}

TEST_F(Opener, SwitchIsReadDifferentlyByTheTwo) {
    // open_with_system_opener takes "0" as turned off, while open_external stops only at "1".
    env.set("QOV_DISABLE_EXTERNAL_OPEN", "0");
    open_with_system_opener("/docs/report.pdf");
    EXPECT_EQ(drain_notices(), std::vector<std::string>{
                                   "Not opening report.pdf — external opening is turned off (QOV_DISABLE_EXTERNAL_OPEN)"});
    ASSERT_TRUE(open_external("https://example.invalid/"));  // "0" is not "1": opened
    EXPECT_EQ(wait_for_calls(), "https://example.invalid/\n");

    // Cleared so that the last wait sees new calls only. The open_external call made under "1"
    // still returns success but must leave no line, so the report is the sole entry.
    fs::remove(temp / "calls");
    env.set("QOV_DISABLE_EXTERNAL_OPEN", "1");
    ASSERT_TRUE(open_external("https://example.invalid/"));
    env.set("QOV_DISABLE_EXTERNAL_OPEN", "   ");  // blank: both open
    open_with_system_opener("/docs/report.pdf");
    EXPECT_EQ(wait_for_calls(), "/docs/report.pdf\n");
}

TEST_F(Opener, MissingOpenerIsReportedOnce) {
    // The folder does not exist, so xdg-open cannot be found. One function reports that through a
    // notice, the other through its return value.
    env.set("PATH", (temp / "empty").string());
    open_with_system_opener("/docs/report.pdf");
    const std::vector<std::string> notices = wait_for_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Couldn't open report.pdf — xdg-open could not run (")) << notices[0];
    EXPECT_FALSE(open_external("x").ok());
}

TEST(OpenerFailureMessage, ReasonsByOutcome) {
    const auto message = [](OpenerRun run, OpenerStatus status = OpenerStatus::Examine) {
        return opener_failure_message("a.pdf", "xdg-open", run, status);
    };
    // Ignore silences exit codes but not a failure to start, which is reported either way.
    EXPECT_EQ(message({.start_error = "No such file or directory"}, OpenerStatus::Ignore),
              "Couldn't open a.pdf — xdg-open could not run (No such file or directory)");
    EXPECT_EQ(message({.exit_status = 3}, OpenerStatus::Ignore), std::nullopt);
    EXPECT_EQ(message({.exit_status = 0}), std::nullopt);
    EXPECT_EQ(message({.exit_status = 3, .run_time = seconds(11)}), std::nullopt);  // it ran; a late status says nothing
    // No exit status means the process did not end by itself.
    EXPECT_EQ(message({.exit_status = std::nullopt}), "Couldn't open a.pdf — the system opener was killed");
    EXPECT_EQ(message({.exit_status = 2}), "Couldn't open a.pdf — the file no longer exists");
    EXPECT_EQ(message({.exit_status = 3}), "Couldn't open a.pdf — no application is installed for this file type");
    EXPECT_EQ(message({.exit_status = 4}), "Couldn't open a.pdf — the system file handler refused to open it");
    EXPECT_EQ(message({.exit_status = 9}), "Couldn't open a.pdf — the system opener exited with code 9");
    // The first non-blank line of the error output, trimmed, replaces the standard text for status
    // 4.
    EXPECT_EQ(message({.exit_status = 4, .error_output = "\n  gio: no handler \nmore"}), "Couldn't open a.pdf — gio: no handler");
}

// Both kinds of slash separate, and a trailing one is dropped. Where no usable last part remains,
// as in "/" or "a/..", the whole target is shown.
TEST(OpenerDisplayName, LastComponentOrWholeTarget) {
    EXPECT_EQ(opener_display_name("/home/u/report.pdf"), "report.pdf");
    EXPECT_EQ(opener_display_name("C:\\docs\\report.pdf"), "report.pdf");
    EXPECT_EQ(opener_display_name("/home/u/folder/"), "folder");
    EXPECT_EQ(opener_display_name("/"), "/");
    EXPECT_EQ(opener_display_name("a/.."), "a/..");
    EXPECT_EQ(opener_display_name("https://example.com/docs/x"), "https://example.com/docs/x") << "an address is named whole";
}

} // namespace
} // namespace qov::core

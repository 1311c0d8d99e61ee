/*
 * Exercises login-shell environment capture at two levels. The fixture tests point SHELL at small
 * scripts and run the real capture, so they check how output is parsed and how failures and
 * timeouts end. The schedule tests replace the shell with an injected step function, which makes
 * the count of attempts, the pauses and the locking visible without starting a process. Both
 * levels share one rule: a failed capture yields nothing or an empty map, never partial data.
 */
#include "shell/src/base_env.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace qov::shell {
namespace {

using namespace std::chrono_literals;

// A stand-in login shell: checks that it was asked for a login shell, prints
// what rc files might print, then runs the capture command in a known
// environment.
constexpr const char* kKnownShell =
    "#!/bin/sh\n"
    "[ \"$1\" = -l ] && [ \"$2\" = -c ] || exit 9\n"
    "echo 'welcome from a noisy profile'\n"
    "exec env -i PATH=/opt/qov/bin:/usr/bin:/bin 'EQUALS=a=b' \"MULTI=line1\nline2\" EMPTY= SHLVL=7 "
    "/bin/sh -c \"$3\"\n";

class LoginShell : public test::TempDirTest {
protected:
    // The fake shell lives in this case's folder: the next test in the same
    // process must find the shell it started with.
    void SetUp() override {
        // Copied into a string because the pointer from getenv may not survive the later setenv
        // calls. An empty optional records that SHELL was unset, so that TearDown removes it
        // rather than setting it to "".
        if (const char* shell = std::getenv("SHELL")) saved_shell_ = shell;
    }
    void TearDown() override {
        if (saved_shell_) ::setenv("SHELL", saved_shell_->c_str(), 1);
        else ::unsetenv("SHELL");
    }
    void use_shell(const char* script) {
        auto path = temp.write("shell", script);
        ::chmod(path.c_str(), 0755);
        ::setenv("SHELL", path.c_str(), 1);
    }

private:
    std::optional<std::string> saved_shell_;
};

TEST_F(LoginShell, CapturesTheEnvironmentItPrints) {
    use_shell(kKnownShell);
    auto env = capture_login_env(10s);
    ASSERT_TRUE(env.has_value());
    // Values may hold what a simple line parser would trip over: "EQUALS=a=b" splits at its first
    // '=' only, MULTI keeps its line feed, and EMPTY stays present with an empty value. The
    // profile's greeting must not appear as an entry.
    const EnvMap expected = {
        {"EMPTY", ""}, {"EQUALS", "a=b"}, {"MULTI", "line1\nline2"}, {"PATH", "/opt/qov/bin:/usr/bin:/bin"}};
    EXPECT_EQ(*env, expected) << "PWD, SHLVL and _ describe the capturing shell and are left out";
}

TEST_F(LoginShell, FailingOrHangingShellsCaptureNothing) {
    struct Case {
        const char* name;
        const char* script;
    };
    // The first script prints a plausible PATH but exits with 1, so its output must be dropped. In
    // the last one the sleeping child inherits the shell's output, so ending the shell alone would
    // not close that stream.
    const Case cases[] = {
        {"exits with an error", "#!/bin/sh\necho PATH=/x; exit 1\n"},
        {"prints no environment", "#!/bin/sh\necho just noise\n"},
        {"hangs", "#!/bin/sh\nsleep 100\n"},
        {"hangs in a child", "#!/bin/sh\nsleep 100 & wait\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_shell(c.script);
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(capture_login_env(500ms).has_value());
        // Far above the 500ms limit to allow for a slow machine, yet far below the scripts' 100
        // second sleep, so waiting for the sleep to end fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
    ::setenv("SHELL", (temp / "missing-shell").c_str(), 1);
    EXPECT_FALSE(capture_login_env(500ms).has_value());
}

TEST_F(LoginShell, ProcessWideCaptureFeedsCapturedPath) {
    // Must come before the first read, because that read runs the capture with whatever SHELL
    // holds at that moment.
    use_shell(kKnownShell);
    // The first reader makes the first attempt itself.
    EXPECT_EQ(captured_path(), "/opt/qov/bin:/usr/bin:/bin");
    EXPECT_TRUE(ensure_base_env());
    EXPECT_EQ(base_environment().at("EQUALS"), "a=b");
}

// Scripted capture steps: each call pops the next outcome.
struct ScriptedSteps {
    std::vector<bool> outcomes;
    int calls = 0;
    std::optional<EnvMap> next() {
        // Calls past the end of the list fail but are still counted, so an unexpected extra
        // attempt shows up in the count: with {true}, a second call returns nothing and leaves
        // calls at 2.
        bool ok = calls < static_cast<int>(outcomes.size()) && outcomes[calls];
        ++calls;
        if (!ok) return std::nullopt;
        return EnvMap{{"PATH", "/captured"}};
    }
};

TEST(EnvCaptureSchedule, AttemptsAndPauses) {
    struct Case {
        const char* name;
        std::vector<bool> outcomes;
        int attempts;
        std::vector<std::chrono::milliseconds> pauses;
        bool is_ready;
    };
    // Each failure is followed by a pause of 2000ms times the attempt number, even the last one:
    // three failures give 2000, 4000 and 6000. A success ends the schedule with no pause after it.
    const Case cases[] = {
        {"first attempt succeeds", {true}, 1, {}, true},
        {"second attempt succeeds", {false, true}, 2, {2000ms}, true},
        {"every attempt fails", {false, false, false}, 3, {2000ms, 4000ms, 6000ms}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSteps steps{c.outcomes};
        EnvCapture capture{.step = [&steps] { return steps.next(); }};
        std::vector<std::chrono::milliseconds> pauses;
        // Records each pause instead of sleeping, so the 12 seconds of the failing case cost no
        // time.
        run_env_capture(capture, [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
        EXPECT_EQ(steps.calls, c.attempts);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(capture.is_ready.load(), c.is_ready);
        // No attempt follows the schedule, and readers see the result or the
        // empty fallback.
        EXPECT_EQ(ensure_env(capture), c.is_ready);
        EXPECT_EQ(env_in_use(capture).count("PATH"), c.is_ready ? 1u : 0u);
        EXPECT_EQ(steps.calls, c.attempts);
    }
}

TEST(EnvCaptureSchedule, ReadersAttemptOnlyBeforeAnyAttempt) {
    ScriptedSteps steps{{false, true}};
    EnvCapture capture{.step = [&steps] { return steps.next(); }};
    EXPECT_TRUE(env_in_use(capture).empty());  // made the first attempt, which failed
    EXPECT_TRUE(env_in_use(capture).empty());  // an attempt was made: no second one from a reader
    EXPECT_EQ(steps.calls, 1);
    // Unlike a reader, an explicit request tries again after a failure; it takes the second
    // outcome, and readers then see its result.
    EXPECT_TRUE(ensure_env(capture));
    EXPECT_EQ(env_in_use(capture).at("PATH"), "/captured");
}

TEST(EnvCaptureSchedule, ConcurrentCallersMakeOneAttemptAtATime) {
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::atomic<int> calls{0};
    EnvCapture capture{.step = [&]() -> std::optional<EnvMap> {
        // A second caller inside the step would raise running to 2 and be counted. The sleep below
        // holds the step open long enough for the other threads to arrive.
        if (++running > 1) ++overlap;
        ++calls;
        std::this_thread::sleep_for(20ms);
        --running;
        return EnvMap{{"PATH", "/once"}};
    }};
    std::vector<std::thread> callers;
    // Callers that did not run the step must still get true, from the one result they share.
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { EXPECT_TRUE(ensure_env(capture)); });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(overlap.load(), 0);
}

} // namespace
} // namespace qov::shell

// tests/app/pane/voice_capture_test.cpp
#include "app/src/pane/voice_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

// Runs real shell commands through QOV_VOICE_CMD and checks what text comes back, how it is
// cleaned up and that a capture can be stopped. Tests start a capture, then poll its result here
// every 10 ms. After about 20 seconds without a result the poll gives nullopt, so a silent command
// fails the test instead of hanging it.
std::optional<std::string> wait_result(VoiceCapture& capture) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        if (auto r = capture.result.try_recv()) return *r;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(VoiceCapture, TextFromTheOutput) {
    EXPECT_EQ(voice_text("  hello world \n"), "hello world");
    EXPECT_EQ(voice_text(" \n\t"), kVoicePlaceholder);
    EXPECT_EQ(voice_text("ok \xff done"), "ok \xEF\xBF\xBD done") << "invalid bytes become replacement characters";
}

TEST(VoiceCapture, RunsTheUsersCommandOffTheCallingThread) {
    // The command answers only once the gate opens, which happens after
    // starting returned: a start that waited for it would see "late".
    test::ScopedEnv env;
    qov::test::TempDir temp;
    const std::string gate = (temp.path() / "gate").string();
    // The loop gives up after 150 rounds of 0.1 s, about 15 s, so "late" still arrives inside the
    // 20 s wait and shows up as a wrong text rather than a missing one.
    env.set("QOV_VOICE_CMD", "i=0; until [ -e '" + gate + "' ] || [ $i -ge 150 ]; do sleep 0.1; i=$((i+1)); done; "
                             "if [ -e '" + gate + "' ]; then printf '  hello world \\n'; else printf late; fi");
    VoiceCapture capture = start_voice_command();
    temp.write("gate", "");
    std::optional<std::string> out = wait_result(capture);
    ASSERT_TRUE(out);
    EXPECT_EQ(voice_text(*out), "hello world");
}

TEST(VoiceCapture, UnsetOrBlankGivesThePlaceholder) {
    test::ScopedEnv env;
    env.unset("QOV_VOICE_CMD");
    VoiceCapture unset = start_voice_command();
    EXPECT_EQ(wait_result(unset), std::string(kVoicePlaceholder));
    env.set("QOV_VOICE_CMD", "   ");
    VoiceCapture blank = start_voice_command();
    EXPECT_EQ(wait_result(blank), std::string(kVoicePlaceholder));
}

TEST(VoiceCapture, StoppingEndsTheCommand) {
    test::ScopedEnv env;
    // exec puts sleep in the shell's own process, so no separate child is left running once that
    // process is ended.
    env.set("QOV_VOICE_CMD", "printf 'partial'; exec sleep 60");
    VoiceCapture capture = start_voice_command();
    // Leaves the shell time to print; a stop before that would find no "partial" to return.
    std::this_thread::sleep_for(200ms);
    const auto stopped = std::chrono::steady_clock::now();
    stop_voice_command(capture);
    std::optional<std::string> out = wait_result(capture);
    ASSERT_TRUE(out);
    // Far below the 60 s sleep, so passing means the stop ended the command.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 10s);
    EXPECT_EQ(*out, "partial");
}

} // namespace
} // namespace qov::pane

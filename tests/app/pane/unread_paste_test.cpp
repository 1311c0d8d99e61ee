// tests/app/pane/unread_paste_test.cpp
// A paste a program never read is dropped with a notice when the program
// ends, while keys it never read come back to the prompt; a real `cat` in a
// real pseudo-terminal, through the pane's run loop.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "app/src/core/notices.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/pane/run_loop.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

// A process woken from its read by SIGSTOP still takes input that lands
// before it stops: the keys are typed only once it has.
bool wait_until_stopped(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t after_name = line.rfind(')');
        if (after_name != std::string::npos && after_name + 2 < line.size() && line[after_name + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(UnreadPaste, APasteIntoAKilledCatIsDroppedAndTypedKeysComeBack) {
    test::ScopedEnv env;
    test::TempDir dir;
    env.set("SHELL", "/bin/sh");
    env.set("HOME", dir.path().string());
    FrameContext ctx;
    ctx.detector = [](const std::filesystem::path& d, const std::optional<std::string>&,
                      const std::optional<project::ProjectLanguages>&) { return project::ProjectLanguages{d}; };
    Pane pane = app::new_pane(0);
    pane.cwd = dir.path();
    (void)core::drain_notices();
    ASSERT_EQ(submit_prompt_command(pane, "exec cat >/dev/null", ctx), RunOutcome::Started);
    // Held still, cat reads none of it; far more than the terminal holds.
    const int cat = test::started_pid(*pane.session);
    ASSERT_GT(cat, 0);
    ASSERT_EQ(::kill(cat, SIGSTOP), 0);
    ASSERT_TRUE(wait_until_stopped(cat));
    std::string paste;
    for (int line = 0; line < 14000; ++line) paste += "pasted line " + std::to_string(line) + "\r";
    shell::pty_write(*pane.session, "ls");
    shell::pty_paste(*pane.session, paste);
    shell::pty_write(*pane.session, " -l");
    ASSERT_EQ(::kill(cat, SIGKILL), 0);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx));
    EXPECT_EQ(pane.prompt.find("pasted"), std::string::npos) << "the paste came back into the prompt";
    EXPECT_EQ(pane.prompt, "ls -l");
    const std::vector<std::string> notices = core::drain_notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "A paste of 14,000 lines was not read by cat and was dropped"),
              notices.end());
}

} // namespace
} // namespace qov::pane

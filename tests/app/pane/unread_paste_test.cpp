// tests/app/pane/unread_paste_test.cpp
// A paste a program never read is dropped with a notice when the program
// ends, while keys it never read come back to the prompt; a real `cat` in a
// real pseudo-terminal, through the pane's run loop.
#include <gtest/gtest.h>

#include <csignal>

#include "app/src/core/notices.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/pane/run_loop.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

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
    ASSERT_EQ(::kill(pane.session->command.pid(), SIGSTOP), 0);
    std::string paste;
    for (int line = 0; line < 14000; ++line) paste += "pasted line " + std::to_string(line) + "\r";
    shell::pty_write(*pane.session, "ls");
    shell::pty_paste(*pane.session, paste);
    shell::pty_write(*pane.session, " -l");
    ASSERT_EQ(::kill(pane.session->command.pid(), SIGKILL), 0);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx));
    EXPECT_EQ(pane.prompt.find("pasted"), std::string::npos) << "the paste came back into the prompt";
    EXPECT_EQ(pane.prompt, "ls -l");
    const std::vector<std::string> notices = core::drain_notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "A paste of 14,000 lines was not read by cat and was dropped"),
              notices.end());
}

} // namespace
} // namespace qov::pane

// tests/app/pane/user_shell_test.cpp
// What a terminal's own shell would carry from one command to the next and
// from the user's rc files, in real bash and zsh: OLDPWD for "cd -", and the
// aliases, functions and exports of an interactive shell's set-up, read once
// at start-up as the program does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/src/pane/run_command.hpp"
#include "shell/src/base_env.hpp"
#include "shell/src/block.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

class UserShell : public ::testing::Test {
protected:
    static inline bool captured_in_this_program = false;
    void SetUp() override {
        // The capture runs once a program, as at the program's start; ctest
        // gives each case a program of its own.
        if (captured_in_this_program) GTEST_SKIP() << "an earlier case in this program ran the capture";
        env_.set("HOME", home_.path().string());
        // The set-up's private folder goes under the test's own folder.
        env_.set("XDG_RUNTIME_DIR", home_.path().string());
        env_.unset("BASH_ENV");
        env_.unset("ZDOTDIR");
        pane_ = app::new_pane(0);
        pane_.cwd = std::filesystem::canonical(home_.path());
    }
    // The block's output of one command run in the pane.
    std::string run(const std::string& command) {
        EXPECT_EQ(run_command_in_pane(pane_, command, ctx_), RunOutcome::Started);
        EXPECT_TRUE(test::pump_until_idle(pane_, ctx_));
        return shell::block_plain_text(pane_.blocks.back());
    }
    // Starts the capture as the program entry does; true once the set-up is
    // in use, false (with the notice kept) once it failed.
    bool capture_at_start_up(const std::string& shell) {
        env_.set("SHELL", shell);
        captured_in_this_program = true;
        auto notices = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
        shell::start_env_capture([notices](std::string notice) {
            std::lock_guard lock(notices->first);
            notices->second.push_back(std::move(notice));
        });
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (!shell::shell_setup_env(shell, "gs").empty()) return true;
            {
                std::lock_guard lock(notices->first);
                if (!notices->second.empty()) {
                    notice_ = notices->second.front();
                    return false;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the capture neither ended nor failed";
        return false;
    }

    test::ScopedEnv env_;
    test::TempDir home_;
    FrameContext ctx_;
    Pane pane_;
    std::string notice_;
};

// Debian's own .bashrc stops at once when the shell is not interactive,
// which every command's `bash -c` is.
constexpr const char* kBashrc =
    "case $- in *i*) ;; *) return;; esac\n"
    "echo 'Welcome to a chatty shell'\n"
    "alias gs='echo status from the alias'\n"
    "greet() { echo \"hello $1\"; }\n"
    "export RC_VAR='from the rc file'\n";

TEST_F(UserShell, BashrcAliasesFunctionsAndExportsReachEveryCommand) {
    home_.write(".bashrc", kBashrc);
    ASSERT_TRUE(capture_at_start_up("/bin/bash")) << notice_;
    EXPECT_EQ(run("gs; greet you; echo \"$RC_VAR\""), "status from the alias\nhello you\nfrom the rc file\n");
    EXPECT_EQ(run("gs"), "status from the alias\n") << "the second command too";
    EXPECT_EQ(run("echo \"$RC_VAR\"; type greet | head -n 1"), "from the rc file\ngreet is a function\n");
    EXPECT_EQ(run("echo \"$RC_VAR\""), "from the rc file\n") << "a command naming no definition has the exports";
    // Scripts the command starts are not the user's prompt: they get the
    // exports only, as from a terminal's shell.
    EXPECT_EQ(run("bash -c 'type gs greet >/dev/null 2>&1 || echo none; echo \"$RC_VAR\"'"), "none\nfrom the rc file\n");
}

TEST_F(UserShell, ZshrcAliasesFunctionsAndExportsReachEveryCommand) {
    home_.write(".zshrc", "alias gs='echo status from the alias'\ngreet() { echo \"hello $1\"; }\n"
                          "export RC_VAR='from the rc file'\necho 'Welcome to zsh'\n");
    home_.write(".zshenv", "export ENV_VAR=from-zshenv\n");
    ASSERT_TRUE(capture_at_start_up("/usr/bin/zsh")) << notice_;
    EXPECT_EQ(run("gs; greet you; echo \"$RC_VAR\" $ENV_VAR"),
              "status from the alias\nhello you\nfrom the rc file from-zshenv\n");
    EXPECT_EQ(run("zsh -c 'echo ${ZDOTDIR:-unset}'"), "unset\n") << "the user's ZDOTDIR is put back";
}

// A broken rc file leaves commands running as before, and says so once.
TEST_F(UserShell, AnRcFileThatExitsLeavesCommandsWorkingWithANotice) {
    home_.write(".bashrc", "echo about to fail\nexit 1\n");
    ASSERT_FALSE(capture_at_start_up("/bin/bash"));
    EXPECT_EQ(notice_, "Shell set-up from ~/.bashrc not loaded (exit status 1): commands run without its aliases, "
                       "functions and exports");
    EXPECT_EQ(run("echo still runs"), "still runs\n");
}

TEST_F(UserShell, AnRcFileThatNeverEndsIsStoppedWithANotice) {
    home_.write(".bashrc", "while :; do :; done\n");
    ASSERT_FALSE(capture_at_start_up("/bin/bash"));
    EXPECT_EQ(notice_, "Shell set-up from ~/.bashrc not loaded (still running after 4 s): commands run without its "
                       "aliases, functions and exports");
    EXPECT_EQ(run("echo still runs"), "still runs\n");
}

// Each command's shell is new; "cd -" still goes back where the pane was,
// and before any move it has nowhere to go (not the program's own OLDPWD).
TEST_F(UserShell, CdDashGoesBackToThePanesPreviousFolder) {
    env_.set("SHELL", "/bin/bash");
    env_.set("OLDPWD", "/");
    const std::filesystem::path start = pane_.cwd;
    std::filesystem::create_directory(start / "sub");
    EXPECT_EQ(run("cd - >/dev/null 2>&1 || echo no previous folder"), "no previous folder\n");
    run("cd /tmp");
    EXPECT_EQ(pane_.cwd, std::filesystem::canonical("/tmp"));
    EXPECT_EQ(run("cd -"), start.string() + "\n");
    EXPECT_EQ(pane_.cwd, start);
    run("cd sub");
    run("cd -");
    EXPECT_EQ(pane_.cwd, start);
    EXPECT_EQ(run("cd - >/dev/null; pwd"), (start / "sub").string() + "\n");
    EXPECT_EQ(run("echo \"$OLDPWD\""), start.string() + "\n");
}

} // namespace
} // namespace qov::pane

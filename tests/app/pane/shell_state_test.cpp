// tests/app/pane/shell_state_test.cpp
// The pane follows the folder and exported variables each command leaves
// its shell with, for bash, zsh and dash, in real pseudo-terminals through
// the pane's run loop.
#include <gtest/gtest.h>

#include "app/src/pane/run_command.hpp"
#include "app/src/pane/run_loop.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

struct StateCase {
    const char* name;
    std::vector<const char*> commands;  // run one after the other
    bool moves_to_sub;
    std::vector<std::pair<const char*, const char*>> env;  // the pane's variables afterwards
};

class ShellState : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
        env_.set("SHELL", GetParam());
        env_.set("HOME", dir_.path().string());
        std::filesystem::create_directory(dir_ / "sub");
        dir_.write("setup.sh", "export SOURCED=yes\ncd sub\n");
        ctx_.detector = [](const std::filesystem::path& dir, const std::optional<std::string>&,
                           const std::optional<project::ProjectLanguages>&) { return project::ProjectLanguages{dir}; };
    }
    Pane fresh_pane() {
        Pane pane = app::new_pane(0);
        pane.cwd = std::filesystem::canonical(dir_.path());
        return pane;
    }
    void run(Pane& pane, const std::string& command) {
        ASSERT_EQ(submit_prompt_command(pane, command, ctx_), RunOutcome::Started) << command;
        ASSERT_TRUE(test::pump_until_idle(pane, ctx_)) << command;
    }

    test::ScopedEnv env_;
    test::TempDir dir_;
    FrameContext ctx_;
};

TEST_P(ShellState, PaneFollowsWhatTheCommandLeftItsShellWith) {
    const StateCase cases[] = {
        {"cd in a list", {"cd sub && true"}, true, {}},
        {"cd after a failure", {"false; cd sub"}, true, {}},
        {"cd then failure", {"cd sub && false"}, true, {}},
        {"a subshell's cd", {"(cd sub)"}, false, {}},
        {"export", {"export A=1"}, false, {{"A", "1"}}},
        {"export then unset", {"export A=1", "unset A"}, false, {}},
        {"sourced script", {". ./setup.sh"}, true, {{"SOURCED", "yes"}}},
        {"closed descriptor 3", {"exec 3>&-; cd sub"}, true, {}},
        {"own and protected names", {"export QOV_X=1 TERM=dumb HOME=/ LD_PRELOAD=x B=2"}, false, {{"B", "2"}}},
        {"a folder that is gone", {"mkdir gone && cd gone && rmdir ../gone"}, false, {}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pane pane = fresh_pane();
        for (const char* command : c.commands) run(pane, command);
        const std::filesystem::path expected = std::filesystem::canonical(dir_.path()) / (c.moves_to_sub ? "sub" : "");
        EXPECT_EQ(pane.cwd, c.moves_to_sub ? expected : std::filesystem::canonical(dir_.path()));
        std::vector<std::pair<std::string, std::string>> wanted;
        for (const auto& [name, value] : c.env) wanted.emplace_back(name, value);
        EXPECT_EQ(pane.env, wanted);
        EXPECT_EQ(pane.blocks.back().output.find("Bad file"), std::string::npos) << pane.blocks.back().output;
    }
}

// The next command runs with what the last one exported, and its exit status
// and output are its own.
TEST_P(ShellState, ExportedVariableReachesTheNextCommand) {
    Pane pane = fresh_pane();
    run(pane, "export GREETING=hello; cd sub; exit 3");
    EXPECT_EQ(pane.blocks.back().exit_code, 3);
    run(pane, "echo \"$GREETING from $(basename \"$PWD\")\"");
    EXPECT_EQ(shell::block_plain_text(pane.blocks.back()), "hello from sub\n");
}

// Ctrl+C ends the shell by a signal: nothing it did is taken.
TEST_P(ShellState, InterruptedCommandChangesNothing) {
    Pane pane = fresh_pane();
    ASSERT_EQ(submit_prompt_command(pane, "export C=1; cd sub && touch started && sleep 30", ctx_),
              RunOutcome::Started);
    const auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (!std::filesystem::exists(dir_ / "sub" / "started") && std::chrono::steady_clock::now() < deadline) {
        pane_run_loop(pane, ctx_, std::nullopt);
        std::this_thread::sleep_for(5ms);
    }
    // Ctrl+C again until the shell has gone: one typed before sleep starts may
    // reach the shell while it is between commands.
    for (int frame = 0; pane.session && std::chrono::steady_clock::now() < deadline; ++frame) {
        if (frame % 40 == 0) shell::pty_write(*pane.session, "\x03");
        pane_run_loop(pane, ctx_, std::nullopt);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(pane.session);
    EXPECT_NE(pane.blocks.back().exit_code, 0);
    EXPECT_EQ(pane.cwd, std::filesystem::canonical(dir_.path()));
    EXPECT_TRUE(pane.env.empty());
}

// A syntax error reads as the shell's own message about the user's text:
// the line it names is the user's, and nothing of the state trap shows.
TEST_P(ShellState, ASyntaxErrorNamesTheUsersLineAlone) {
    Pane pane = fresh_pane();
    for (const char* command : {"||", "echo first\n||"}) {
        SCOPED_TRACE(command);
        run(pane, command);
        const std::string out = shell::block_plain_text(pane.blocks.back());
        EXPECT_NE(pane.blocks.back().exit_code, 0);
        EXPECT_EQ(out.find("trap"), std::string::npos) << out;
        EXPECT_EQ(out.find("__qov"), std::string::npos) << out;
        const bool second_line = std::string_view(command).find('\n') != std::string_view::npos;
        if (std::filesystem::path(GetParam()).filename() == "bash") {
            const std::string line = second_line ? "line 2: " : "line 1: ";
            EXPECT_NE(out.find(line + "syntax error near unexpected token `||'"), std::string::npos) << out;
            EXPECT_NE(out.find(line + "`||'"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(second_line ? "2" : "1"), std::string::npos) << out;
        }
    }
}

// bash still reads the user's own BASH_ENV, and a bash the command starts
// reads neither file: only the command's own shell records its state.
TEST_P(ShellState, TheUsersBashEnvStillRunsAndChildrenRecordNothing) {
    if (std::filesystem::path(GetParam()).filename() != "bash") GTEST_SKIP() << "bash only";
    dir_.write("own_env.sh", "export FROM_OWN_ENV=yes\n");
    env_.set("BASH_ENV", (dir_ / "own_env.sh").string());
    Pane pane = fresh_pane();
    run(pane, "echo \"own=$FROM_OWN_ENV\"; bash -c 'echo \"child=$BASH_ENV\"; cd sub'");
    const std::string out = shell::block_plain_text(pane.blocks.back());
    EXPECT_NE(out.find("own=yes"), std::string::npos) << out;
    EXPECT_NE(out.find("child=" + (dir_ / "own_env.sh").string()), std::string::npos) << out;
    EXPECT_EQ(pane.cwd, std::filesystem::canonical(dir_.path())) << "the child's cd was taken as the command's";
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellState,
                         ::testing::Values("/usr/bin/bash", "/usr/bin/zsh", "/usr/bin/dash", "/usr/bin/sh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::filesystem::path(info.param).filename().string();
                         });

} // namespace
} // namespace qov::pane

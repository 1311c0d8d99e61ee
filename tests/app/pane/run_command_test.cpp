// tests/app/pane/run_command_test.cpp
#include "app/src/pane/run_command.hpp"

#include <gtest/gtest.h>

#include "app/src/core/notices.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using test::TempDir;

// Tests how typed text becomes a command run in a pane, and what the pane and its blocks hold
// afterwards. The first tests call the text building, limit and sizing functions directly and
// start no process; the later ones submit commands to a shell chosen through SHELL, inside a
// temporary folder. A submit starts the run, while output, exit code and the new folder arrive
// through run loop calls, so tests pump the pane until idle before reading them. The final group
// gives cd lines straight to the text-based folder change.
Pane pane_in(const std::filesystem::path& dir, std::uint64_t id = 0) {
    Pane pane = app::new_pane(id);
    pane.cwd = dir;
    return pane;
}

// Reads the newest block, so the pane must already hold one; escape sequences are stripped so that
// tests compare plain text.
std::string output_of(const Pane& pane) { return shell::strip_ansi(pane.blocks.back().output); }

TEST(RunText, VariablesTravelOutsideTheCommandText) {
    Pane pane = pane_in("/");
    pane.env = {{"A", "x'y"}, {"B", "2"}};
    // The blanks around the command are trimmed, and the variables come back as a separate list,
    // so the quote in x'y needs no shell escaping.
    RunText run = build_run_text(pane, "  make ");
    EXPECT_EQ(run.text, "make");
    EXPECT_EQ(run.env, (platform::EnvList{{"A", "x'y"}, {"B", "2"}}));

    pane.node_version = "20";
    // The version sits in its own single quotes while $HOME stays in double quotes, so the shell
    // expands the home folder but takes the version literally.
    EXPECT_EQ(build_run_text(pane, "node -v").text,
              "export PATH=\"$HOME/.nvm/versions/node/\"'20'\"/bin:$PATH\"; node -v");
}

TEST(RunText, UnsafeNamesAndVersionsAreSkipped) {
    Pane pane = pane_in("/");
    // A name passes with letters, digits and underscores and no leading digit; the empty name
    // fails too. Both result lists keep the order given here.
    pane.env = {{"GOOD_1", "v"}, {"1BAD", "v"}, {"X;rm", "v"}, {"", "v"}, {"A B", "v"}, {"_ok", "v"}};
    pane.node_version = "20;touch x";
    RunText run = build_run_text(pane, "true");
    EXPECT_EQ(run.env, (platform::EnvList{{"GOOD_1", "v"}, {"_ok", "v"}}));
    EXPECT_EQ(run.skipped_names, (std::vector<std::string>{"1BAD", "X;rm", "", "A B"}));
    // A rejected version adds no PATH prefix at all, so the command text stays as typed.
    EXPECT_EQ(run.text, "true");
    EXPECT_EQ(run.skipped_node_version, "20;touch x");

    for (const char* version : {"v20.1.0", "lts-iron", "18"}) EXPECT_TRUE(is_plain_node_version(version)) << version;
    for (const char* version : {"", "..", "../../bin", "20 x", "$(id)", "20'"}) {
        EXPECT_FALSE(is_plain_node_version(version)) << version;
    }
}

TEST(RunText, BlockLimitAndConsoleSize) {
    // The limit is clamped to the range 100 to 5000: 0 and 50 rise to 100, and 10000 drops to
    // 5000.
    EXPECT_EQ(block_limit(0), 100u);
    EXPECT_EQ(block_limit(50), 100u);
    EXPECT_EQ(block_limit(10000), 5000u);
    // One block over the limit, with ids 1 to 5001: trimming drops the oldest, so id 2 becomes the
    // first.
    std::vector<shell::Block> blocks(5001);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].id = i + 1;
    trim_blocks(blocks, block_limit(5000));
    ASSERT_EQ(blocks.size(), 5000u);
    EXPECT_EQ(blocks.front().id, 2u);

    // Columns are the width divided by the character width, then clamped: 100 / 8 gives 12, raised
    // to 20 for a plain run or 40 for an interactive one, 100000 / 8 is cut to 500, and 800 / 8
    // stays 100.
    EXPECT_EQ(console_size(100, 8, ConsoleKind::Plain), (shell::ScreenSize{.cols = 20, .rows = 50}));
    EXPECT_EQ(console_size(100, 8, ConsoleKind::Interactive), (shell::ScreenSize{.cols = 40, .rows = 40}));
    EXPECT_EQ(console_size(100000, 8, ConsoleKind::Plain).cols, 500);
    EXPECT_EQ(console_size(100000, 8, ConsoleKind::Interactive).cols, 500);
    EXPECT_EQ(console_size(800, 8, ConsoleKind::Plain).cols, 100);
}

class RealShell : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { env_.set("SHELL", GetParam()); }
    test::ScopedEnv env_;
    TempDir dir_;
    FrameContext ctx_;
};

// Hostile values reach the child verbatim through its environment, and
// nothing but the typed command runs.
TEST_P(RealShell, HostileVariablesRunNothing) {
    Pane pane = pane_in(dir_.path());
    // Empties the notices left by earlier tests, since the check below compares the whole list.
    core::drain_notices();
    // If a shell parsed any part of this value, a touch would leave a pwned file in the pane's
    // folder, which the loop at the end looks for.
    std::string hostile = "a'b\"c; touch pwned1; $(touch pwned2) `touch pwned3` \\";
    pane.env = {{"HOSTILE", hostile}, {"bad;touch pwned4", "x"}};
    ASSERT_EQ(submit_prompt_command(pane, "printf '%s|' \"$HOSTILE\"; touch done", ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx_));
    EXPECT_EQ(output_of(pane), hostile + "|");
    // The block records the command as typed.
    EXPECT_EQ(pane.blocks.back().command, "printf '%s|' \"$HOSTILE\"; touch done");
    EXPECT_EQ(core::drain_notices(),
              std::vector<std::string>{"Skipped variable \"bad;touch pwned4\": not a valid shell variable name"});
    for (const char* marker : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(std::filesystem::exists(dir_ / marker)) << marker;
    }
}

TEST_P(RealShell, OutputAndExitInOneCall) {
    Pane pane = pane_in(dir_.path(), 7);
    ASSERT_EQ(submit_prompt_command(pane, "echo hello; echo world; touch done; exit 3", ctx_), RunOutcome::Started);
    ASSERT_EQ(pane.blocks.size(), 1u);
    // Pane 7 with its first block number, 1, gives 7 * 100000 + 1.
    EXPECT_EQ(pane.blocks[0].id, 700001u);
    // The marker is created after both echoes, so their output is already written when the single
    // run loop call below has to collect it together with the exit.
    ASSERT_TRUE(test::wait_for_marker(dir_ / "done"));
    pane_run_loop(pane, ctx_, std::nullopt);
    EXPECT_FALSE(pane.session);
    const shell::Block& block = pane.blocks[0];
    EXPECT_EQ(shell::strip_ansi(block.output), "hello\nworld\n");
    EXPECT_EQ(block.exit_code, 3);
    EXPECT_EQ(block.status, shell::BlockStatus::Failed);
    EXPECT_TRUE(pane.focus_prompt);
    EXPECT_EQ(ctx_.repaint_after, std::chrono::milliseconds(0));
}

// The pane ends up where the shell ended up, whatever the exit status.
TEST_P(RealShell, CdFollowsTheShellsFinalFolder) {
    std::filesystem::create_directory(dir_ / "src");
    Pane pane = pane_in(dir_.path());
    // The temporary folder may be reached through a symbolic link, so the expected paths are built
    // from its resolved form.
    std::filesystem::path start = std::filesystem::canonical(dir_.path());
    submit_prompt_command(pane, "cd missing", ctx_);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx_));
    EXPECT_EQ(std::filesystem::canonical(pane.cwd), start);
    // The cd succeeds and false then makes the run fail, which shows that a failing status does
    // not hold the pane back.
    submit_prompt_command(pane, "cd src && false", ctx_);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx_));
    EXPECT_EQ(pane.cwd, start / "src");
    submit_prompt_command(pane, "pwd", ctx_);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx_));
    EXPECT_EQ(output_of(pane), (start / "src").string() + "\n");
}

TEST_P(RealShell, BusyBlankAndSpawnFailure) {
    Pane pane = pane_in(dir_.path());
    EXPECT_EQ(submit_prompt_command(pane, " \t ", ctx_), RunOutcome::Blank);
    EXPECT_TRUE(pane.blocks.empty());
    // A blank command uses up no block number; nor does a busy one below, where the count stays at
    // 2 after the sleep.
    EXPECT_EQ(pane.next_block_id, 1u);

    ASSERT_EQ(submit_prompt_command(pane, "sleep 5", ctx_), RunOutcome::Started);
    EXPECT_EQ(submit_prompt_command(pane, "echo second", ctx_), RunOutcome::Busy);
    EXPECT_EQ(pane.blocks.size(), 1u);
    EXPECT_EQ(pane.next_block_id, 2u);
    pane.session.reset();  // what closing the pane does: the command is killed

    // The start runs in the background: its failure reaches the block when
    // the run loop takes it. The agent's runs wait and hear of it at once.
    pane.cwd = dir_ / "gone";
    EXPECT_EQ(submit_prompt_command(pane, "echo x", ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane, ctx_));
    EXPECT_EQ(run_command_in_pane(pane, "echo y", ctx_, StartWait::ForFailure), RunOutcome::SpawnFailed);
    // The sleep block comes first, so the last two blocks are the two failed starts, and both must
    // look the same.
    for (const shell::Block* failed : {&pane.blocks[pane.blocks.size() - 2], &pane.blocks.back()}) {
        EXPECT_TRUE(failed->output.starts_with("error: ")) << failed->output;
        EXPECT_TRUE(failed->output.ends_with("\n"));
        EXPECT_EQ(failed->exit_code, -1);
        EXPECT_EQ(failed->status, shell::BlockStatus::Failed);
    }
    EXPECT_FALSE(pane.session);
}

// Test names cannot contain the slashes of a path, so the index picks the name. A third shell
// would need its own branch, or it would be a second "dash".
INSTANTIATE_TEST_SUITE_P(Shells, RealShell, ::testing::Values("/bin/bash", "/bin/dash"),
                         [](const auto& info) { return std::string(info.index == 0 ? "bash" : "dash"); });

// A shell the pane cannot give its state prologue (fish, or any shell it
// does not know) still has its plain `cd` followed from the command's text.
TEST(UnwrappedShell, PlainCdIsFollowed) {
    TempDir dir;
    std::filesystem::create_directory(dir / "src");
    // The script runs its second argument through /bin/sh, which is the command text when it is
    // called as fish -c text.
    const std::filesystem::path fish = dir.write("bin/fish", "#!/bin/sh\nexec /bin/sh -c \"$2\"\n");
    std::filesystem::permissions(fish, std::filesystem::perms::owner_all);
    test::ScopedEnv env;
    env.set("SHELL", fish.string());
    FrameContext ctx;
    const std::filesystem::path start = std::filesystem::canonical(dir.path());
    Pane pane = pane_in(start);
    struct Step {
        const char* command;
        std::filesystem::path after;
    };
    // The steps share one pane, so each starts in the folder the previous one left: "cd .." works
    // because "cd src" came before it.
    const Step kSteps[] = {
        {"cd missing", start},
        {"cd src", start / "src"},
        {"cd ..", start},
        {"cd src && false", start},  // only a plain cd is read from the text
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.command);
        ASSERT_EQ(submit_prompt_command(pane, step.command, ctx), RunOutcome::Started);
        ASSERT_TRUE(test::pump_until_idle(pane, ctx));
        EXPECT_EQ(pane.cwd, step.after);
    }
}

class ApplyCd : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::canonical(dir_.path());
        std::filesystem::create_directories(home_ / "src" / "docs");
        dir_.write("notes.txt", "x");
        // HOME points at the temporary folder, so a bare cd and the ~ forms have a known target.
        env_.set("HOME", home_.string());
    }
    test::ScopedEnv env_;
    TempDir dir_;
    std::filesystem::path home_;
};

TEST_F(ApplyCd, Targets) {
    struct Case {
        const char* text;
        std::filesystem::path from;
        std::filesystem::path to;
    };
    const std::filesystem::path src = home_ / "src";
    // Extra spaces and quotes around the target are accepted, even quotes after ~/. A tab after
    // cd, a variable, a compound command, a missing folder or a plain file leaves the pane where
    // it was.
    const Case cases[] = {
        {"cd", src, home_},
        {"cd ~", src, home_},
        {"cd ~/src", home_, src},
        {"cd ..", src, home_},
        {"cd  docs", src, src / "docs"},
        {"cd missing", src, src},
        {"cd notes.txt", home_, home_},
        {"make && cd out", home_, home_},
        {"cd..", src, src},
        {"chdir src", home_, home_},
        {"cd\tsrc", home_, home_},
        {"  cd src  ", home_, src},
        {"cd 'src'", home_, src},
        {"cd ~/'src'/docs", home_, src / "docs"},
        {"cd $HOME", src, src},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pane pane = pane_in(c.from);
        apply_cd(pane, c.text);
        EXPECT_EQ(pane.cwd, c.to);
    }
    Pane pane = pane_in("/");
    // An absolute target replaces the current folder, and its ".." is resolved: src/docs/../docs
    // ends as src/docs.
    apply_cd(pane, "cd " + src.string() + "/docs/../docs");
    EXPECT_EQ(pane.cwd, src / "docs");
}

} // namespace
} // namespace qov::pane

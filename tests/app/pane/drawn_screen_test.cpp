// tests/app/pane/drawn_screen_test.cpp
// Commands that are not on the list of full-screen names but draw a screen
// anyway move to the program view while they draw and back to their block
// when they stop, in real pseudo-terminals through the pane's run loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/src/pane/run_command.hpp"
#include "app/src/pane/run_loop.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

class DrawnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("SHELL", "/bin/sh");
        env_.set("HOME", dir_.path().string());
        env_.set("GIT_CONFIG_NOSYSTEM", "1");
        for (const char* name : {"LESS", "PAGER", "GIT_PAGER", "EDITOR", "VISUAL", "GIT_EDITOR"}) env_.unset(name);
        ctx_.detector = [](const std::filesystem::path& dir, const std::optional<std::string>&,
                           const std::optional<project::ProjectLanguages>&) { return project::ProjectLanguages{dir}; };
        pane_ = app::new_pane(0);
        pane_.cwd = dir_.path();
        git("init -q -b main");
        git("config user.name tester");
        git("config user.email tester@example.com");
    }
    void git(const std::string& args) {
        const std::string command = "cd '" + dir_.path().string() + "' && git " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << args;
    }
    void frame() { pane_run_loop(pane_, ctx_, std::nullopt); }
    // Frames until `ready` holds.
    template <class Ready> bool frames_until(Ready&& ready) {
        const auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool in_program_view() const { return pane_.interactive && pane_.interactive->returns_to_block && !pane_.session; }
    std::string screen() {
        std::lock_guard lock(pane_.interactive->session.terminal->mutex);
        return shell::screen_text(pane_.interactive->session.terminal->terminal.grid);
    }
    bool program_shows(std::string_view text) {
        return frames_until([&] { return in_program_view() && screen().find(text) != std::string::npos; });
    }
    void type(std::string_view keys) { shell::pty_write(pane_.interactive->session, keys); }
    std::string block_text() const { return shell::block_plain_text(pane_.blocks.back()); }

    test::ScopedEnv env_;
    test::TempDir dir_;
    FrameContext ctx_;
    Pane pane_;
};

// git's pager on a log longer than the screen reads single keys: G goes to
// the end, q quits it at once, and the pane is back at its prompt with the
// block finished.
TEST_F(DrawnScreen, GitLogPagerTakesItsKeysInTheProgramView) {
    for (int i = 1; i <= 80; ++i) git("commit -q --allow-empty -m 'change number " + std::to_string(i) + "'");
    ASSERT_EQ(submit_prompt_command(pane_, "git log", ctx_), RunOutcome::Started);
    ASSERT_FALSE(pane_.interactive) << "git is not on the list of full-screen names";
    ASSERT_TRUE(program_shows("change number 80"));
    // The pager shows its end once git has written all: quit before that,
    // git would die of a broken pipe (exit 141), as in any terminal.
    type("G");
    ASSERT_TRUE(program_shows("(END)"));
    type("q");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_FALSE(pane_.interactive);
    EXPECT_EQ(pane_.blocks.size(), 1u);
    EXPECT_EQ(pane_.blocks.back().exit_code, 0);
    EXPECT_NE(block_text().find("change number 80"), std::string::npos);
    EXPECT_TRUE(pane_.focus_prompt);
}

// The editor git starts draws on the alternate screen; once it leaves, git's
// own report lands in the block, and none of the editor's screen does.
TEST_F(DrawnScreen, CommitEditorRunsInTheProgramViewAndGitReportsInTheBlock) {
    dir_.write("notes.txt", "one\n");
    git("add notes.txt");
    ASSERT_EQ(submit_prompt_command(pane_, "GIT_EDITOR=nano git commit", ctx_), RunOutcome::Started);
    ASSERT_TRUE(program_shows("GNU nano"));
    type("first notes");
    ASSERT_TRUE(program_shows("first notes"));
    type("\x18");  // Ctrl+X, then "save" and the file name as it stands
    ASSERT_TRUE(program_shows("Save modified buffer"));
    type("y");
    ASSERT_TRUE(program_shows("File Name to Write"));
    type("\r");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(pane_.blocks.back().exit_code, 0);
    const std::string text = block_text();
    EXPECT_NE(text.find("first notes"), std::string::npos) << text;
    EXPECT_NE(text.find("1 file changed"), std::string::npos) << text;
    EXPECT_EQ(text.find("GNU nano"), std::string::npos) << text;
}

// watch redraws its frame in place; the block never collects the frames.
TEST_F(DrawnScreen, WatchRedrawsInTheProgramViewAndStopsOnCtrlC) {
    ASSERT_EQ(submit_prompt_command(pane_, "watch -n 0.5 date", ctx_), RunOutcome::Started);
    ASSERT_TRUE(program_shows("Every 0.5s"));
    type("\x03");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(pane_.blocks.back().status != shell::BlockStatus::Running, true);
    EXPECT_EQ(block_text().find("Every 0.5s"), std::string::npos) << block_text();
}

// A program that draws for a moment and then prints lines: the pane goes
// back to the block, which shows what came before and after.
TEST_F(DrawnScreen, BlockComesBackWhenTheProgramLeavesTheAlternateScreen) {
    ASSERT_EQ(run_command_in_pane(pane_, "echo before; printf '\\033[?1049hdrawn'; read -r x; "
                                                 "printf '\\033[?1049l'; echo after; read -r y",
                                  ctx_),
              RunOutcome::Started);
    ASSERT_TRUE(program_shows("drawn"));
    type("\r");
    ASSERT_TRUE(frames_until([&] { return pane_.session && block_text().find("after") != std::string::npos; }));
    EXPECT_FALSE(pane_.interactive);
    EXPECT_EQ(block_text(), "before\nafter\n");
    shell::pty_write(*pane_.session, "\r");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(pane_.blocks.back().exit_code, 0);
}

// Tabs stop at multiples of eight and underlines survive into the block.
TEST_F(DrawnScreen, TabsAndUnderlineInTheBlock) {
    ASSERT_EQ(submit_prompt_command(pane_, "printf 'a\\tb\\n12345678\\tc\\n\\033[4mman\\033[24m page\\n'", ctx_),
              RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(block_text(), "a       b\n12345678        c\nman page\n");
    const shell::StyledLines lines = shell::block_lines(pane_.blocks.back());
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_GE(lines[2].spans.size(), 2u);
    EXPECT_EQ(lines[2].spans[0].text, "man");
    EXPECT_TRUE(lines[2].spans[0].underline);
    EXPECT_FALSE(lines[2].spans[1].underline);
}

} // namespace
} // namespace qov::pane

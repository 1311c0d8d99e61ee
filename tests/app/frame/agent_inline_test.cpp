// tests/app/frame/agent_inline_test.cpp
// Shell commands typed into the agent input of a whole headless window: they
// run in pseudo-terminals of their own, end as cards of the conversation,
// move the pane's directory, and full-screen programs take the panel's body.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "shell/src/grid.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

// Runs shell commands typed after "!" in the agent input and checks what they leave behind. The
// fixture points the pane at a temporary folder and gives it a fresh session; send() types a line
// and presses Enter. A command ends some frames later, so the tests poll with frames_until and
// then read the newest shell card. While a command runs its state is in the session's shell_run or
// interactive_run; afterwards the card and the pane's directory hold the result.
struct InlineWindow : test::Window {
    InlineWindow() {
        frames(2);
        // Resolved first, because the tests compare pane paths for equality and a symlinked
        // temporary folder would spell the same place differently. The session below is built from
        // this directory, so it has to be set before.
        pane().cwd = std::filesystem::canonical(dir.path());
        pane().agent = agent::session::new_agent_session(pane().cwd, std::nullopt, pane().id);
        frames(3);
    }
    agent::session::AgentSession& session() { return *pane().agent; }
    void send(std::string_view text) {
        type_per_frame(text);
        press(ui::kNoModifiers, ImGuiKey_Enter);
    }
    // Searches from the newest item back, so items of other kinds added after the card don't hide
    // it. The pointer refers into the session's items: fetch it again after running more frames.
    const records::ChatItem::Shell* last_shell() {
        for (auto it = session().items.rbegin(); it != session().items.rend(); ++it) {
            if (const auto* card = std::get_if<records::ChatItem::Shell>(&it->value)) return card;
        }
        return nullptr;
    }
    // The card holds the command without its "!", and has an exit value only once the command has
    // ended. Only the newest card counts, so waiting for "cd missing" is not satisfied by the card
    // of an earlier "cd ..".
    bool finished_shell(std::string_view command) {
        const records::ChatItem::Shell* card = last_shell();
        return card && card->command == command && card->exit.has_value();
    }
    qov::test::TempDir dir;
};

TEST(AgentInline, ACommandFromTheInputBecomesAShellCardOfTheConversation) {
    InlineWindow w;
    w.send("!echo hi");
    ASSERT_TRUE(w.pane().agent.has_value());
    EXPECT_FALSE(w.session().background_view) << "the view stays on the conversation";
    ASSERT_TRUE(w.frames_until([&] { return w.finished_shell("echo hi"); }));
    const records::ChatItem::Shell* card = w.last_shell();
    EXPECT_EQ(card->exit, 0);
    EXPECT_NE(card->output.find("hi"), std::string::npos) << card->output;
    EXPECT_TRUE(w.session().input.empty());
    // A few more frames, so that a command wrongly sent to the pane's terminal would have time to
    // appear there.
    w.frames(3);
    EXPECT_TRUE(w.pane().blocks.empty()) << "the pane's terminal got nothing";
    EXPECT_FALSE(w.pane().pending_command.has_value());
}

TEST(AgentInline, CdMovesThePanesDirectoryLikeTheShell) {
    InlineWindow w;
    // A copy, since the pane's own cwd changes with every successful cd below.
    const std::filesystem::path root = w.pane().cwd;
    std::filesystem::create_directories(root / "src" / "deep");
    w.send("!cd src/deep");
    ASSERT_TRUE(w.frames_until([&] { return w.finished_shell("cd src/deep"); }));
    w.frames(2);
    EXPECT_EQ(w.pane().cwd, root / "src" / "deep");

    w.send("!cd ..");
    // Paths compare by their text, so this also requires the ".." to be folded away: "src/deep/.."
    // would not equal "src".
    ASSERT_TRUE(w.frames_until([&] { return w.pane().cwd == root / "src"; }));

    w.send("!cd missing");
    // A failed cd changes no directory, so the finished card is the only thing to wait for.
    ASSERT_TRUE(w.frames_until([&] { return w.finished_shell("cd missing"); }));
    w.frames(2);
    EXPECT_NE(w.last_shell()->exit, 0);
    EXPECT_EQ(w.pane().cwd, root / "src") << "a failed cd leaves the pane where it was";

    w.send("!cd");
    ASSERT_TRUE(w.frames_until([&] { return w.finished_shell("cd"); }));
    w.frames(2);
    EXPECT_EQ(w.pane().cwd, std::filesystem::canonical(std::getenv("HOME"))) << "a bare cd goes home";
}

TEST(AgentInline, AFullScreenProgramRunsInThePanelAndLeavesItsLastScreen) {
    if (!std::filesystem::exists("/usr/bin/vi")) GTEST_SKIP() << "vi is not installed";
    InlineWindow w;
    const std::filesystem::path notes = w.dir.write("notes.txt", "first line of the notes\n");
    // "-u NONE" skips the user's vi configuration, which could change how the keys below act. The
    // relative file name works because the run starts in the pane's directory.
    w.send("!vi -u NONE -N notes.txt");
    ASSERT_TRUE(w.session().interactive_run.has_value());
    // The panel's body is smaller than the run's start size: the view fitted
    // the terminal to it.
    ASSERT_TRUE(w.frames_until([&] {
        const agent::session::InteractiveRun& run = *w.session().interactive_run;
        return run.has_output && run.cols != agent::session::kInlineColumns;
    }));
    EXPECT_LT(w.session().interactive_run->rows, std::size_t{40});

    // The leading "O" is a vi command that opens a line above the cursor; the rest is the text.
    // That is why the added line comes first in the saved file.
    w.type_per_frame("Oadded by the user");
    // As a user would, quit once vi shows the line: a vi with keys still
    // queued does not redraw before it quits.
    ASSERT_TRUE(w.frames_until([&] {
        agent::session::InteractiveRun& run = *w.session().interactive_run;
        // The grid is read under the terminal's mutex, held for one poll only and released before
        // the next frame.
        std::lock_guard lock(run.pty.terminal->mutex);
        return shell::screen_text(run.pty.terminal->terminal.grid).find("added by the user") != std::string::npos;
    }));
    // Escape has to reach vi and end insert mode, or ":wq" would be typed into the notes as text.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.type_per_frame(":wq");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // The run is gone from here on and must not be dereferenced; its last screen is read from the
    // card.
    ASSERT_TRUE(w.frames_until([&] { return !w.session().interactive_run; }));
    const records::ChatItem::Shell* card = w.last_shell();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->command, "vi -u NONE -N notes.txt");
    EXPECT_EQ(card->exit, 0);
    EXPECT_NE(card->output.find("added by the user"), std::string::npos) << card->output;
    EXPECT_EQ(qov::test::read_file(notes), "added by the user\nfirst line of the notes\n") << "every key reached vi";
    EXPECT_TRUE(w.pane().blocks.empty());
}

TEST(AgentInline, AnAgentToolFromTheInputHasItsComposerAndBelt) {
    InlineWindow w;
    // A stand-in tool under a harness's name that keeps every line it reads.
    const std::filesystem::path tool = w.dir.write("bin/codex", "#!/bin/sh\necho tool ready\nexec cat > typed.txt\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    w.app.tools_panel.open = false;
    w.send("!PATH=" + tool.parent_path().string() + ":$PATH codex");
    ASSERT_TRUE(w.session().interactive_run.has_value());
    ASSERT_TRUE(w.frames_until([&] { return w.session().interactive_run->has_output; }));

    w.press(ui::kCtrl, ImGuiKey_G);
    ASSERT_TRUE(w.session().interactive_run->composer_open);
    w.frames(2);
    w.type_per_frame("from the composer");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(w.session().interactive_run->composer_open) << "sending closes the composer";
    w.press(ui::kNoModifiers, ImGuiKey_Enter);  // the tool submits it
    const std::filesystem::path typed = w.dir.path() / "typed.txt";
    // The terminal passes cat a line only when its newline arrives, hence the second Enter.
    // Comparing the whole file also shows that Ctrl+G was not passed on to the tool.
    ASSERT_TRUE(w.frames_until([&] { return qov::test::read_file(typed) == "from the composer\n"; }))
        << qov::test::read_file(typed);

    // The belt's first button after the tool's name opens the file explorer.
    const pane::Rect pane = w.pane().pane_rect;
    const float belt_y = pane.max_y - 17;
    // Clicks along the belt in steps of 8 and stops at the first click that opens the panel, which
    // was closed above for this purpose.
    for (float x = pane.min_x + 40; x < pane.min_x + 300 && !w.app.tools_panel.open; x += 8) w.click(ImVec2(x, belt_y));
    EXPECT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Explorer);
    EXPECT_FALSE(w.session().interactive_run->composer_open) << "no other button was hit first";
}

TEST(AgentInline, CtrlCStopsARunningCommand) {
    InlineWindow w;
    w.send("!sleep 30");
    ASSERT_TRUE(w.frames_until([&] { return w.session().shell_run.has_value(); }));
    w.frames(5);
    w.press(ui::kCtrl, ImGuiKey_C);
    // The limit of 10 seconds is shorter than the sleep of 30, so a card in time means the command
    // was stopped and did not run out.
    ASSERT_TRUE(w.frames_until([&] { return w.finished_shell("sleep 30"); }, std::chrono::seconds(10)));
    EXPECT_NE(w.last_shell()->exit, 0);
}

TEST(AgentInline, CtrlCWithASpawnRequestPendingStopsTheCommandAndRejectsTheRequest) {
    InlineWindow w;
    w.send("!sleep 30");
    ASSERT_TRUE(w.frames_until([&] { return w.session().shell_run.has_value(); }));
    // The test keeps the receiving end, to see what the session answers when the request is
    // dismissed.
    auto [reply, request] = platform::make_channel<std::optional<std::vector<agent::turn::WorkerSpec>>>();
    w.session().pending_spawn = agent::session::PendingSpawn{std::move(reply), "two workers", {}};
    w.frames(5);
    w.press(ui::kCtrl, ImGuiKey_C);
    EXPECT_FALSE(w.session().pending_spawn.has_value());
    auto answer = request.try_recv();
    // Either no answer was sent or the answer is an empty optional; only a list of workers would
    // mean approval.
    EXPECT_TRUE(!answer || !answer->has_value()) << "the request was turned down";
    ASSERT_TRUE(w.frames_until([&] { return w.finished_shell("sleep 30"); }, std::chrono::seconds(10)));
}

} // namespace
} // namespace qov::app

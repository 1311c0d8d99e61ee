// tests/app/pane/view/prompt_keys_test.cpp
// The prompt's key road as a table, and the same keys injected into whole
// headless frames with real commands in real pseudo-terminals.
#include "app/src/pane/prompt_keys.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "app/src/history/completion.hpp"
#include "app/src/pane/view/prompt_chips.hpp"
#include "platform/src/text.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane::view {
namespace {

using namespace std::chrono_literals;

TEST(PromptKeyRoad, Table) {
    pane::PromptSituation idle;
    idle.is_pane_focused = idle.is_editor_focused = true;
    pane::PromptSituation running = idle;
    running.is_command_running = true;
    pane::PromptSituation slash = idle;
    slash.is_slash_menu_shown = true;
    pane::PromptSituation history = idle;
    history.is_history_open = true;
    pane::PromptSituation picker = idle;
    picker.is_picker_open = true;
    pane::PromptSituation ghost = idle;
    ghost.is_ghost_shown = true;
    pane::PromptSituation ghost_mid = ghost;
    ghost.is_caret_at_end = true;
    pane::PromptSituation selected = idle;
    selected.has_selection = true;
    pane::PromptSituation unfocused_pane = idle;
    unfocused_pane.is_pane_focused = false;
    struct Case {
        const char* name;
        pane::PromptSituation situation;
        pane::PromptKey key;
        pane::PromptAction want;
    };
    const Case cases[] = {
        {"Enter runs", idle, pane::PromptKey::Enter, pane::PromptAction::RunCommand},
        {"Enter answers a running command", running, pane::PromptKey::Enter, pane::PromptAction::AnswerCommand},
        {"Ctrl+Enter starts an agent", idle, pane::PromptKey::CtrlEnter, pane::PromptAction::StartAgent},
        {"Ctrl+Enter while running still goes to the agent", running, pane::PromptKey::CtrlEnter, pane::PromptAction::StartAgent},
        {"Enter accepts the slash row", slash, pane::PromptKey::Enter, pane::PromptAction::SlashAccept},
        {"Escape dismisses the slash menu", slash, pane::PromptKey::Escape, pane::PromptAction::SlashDismiss},
        {"Down in the slash menu", slash, pane::PromptKey::Down, pane::PromptAction::SlashNext},
        {"Up in the slash menu is not history", slash, pane::PromptKey::Up, pane::PromptAction::SlashPrevious},
        {"Up opens the history", idle, pane::PromptKey::Up, pane::PromptAction::OpenHistory},
        {"Up in another pane", unfocused_pane, pane::PromptKey::Up, pane::PromptAction::None},
        {"Enter in the history picks", history, pane::PromptKey::Enter, pane::PromptAction::HistoryKey},
        {"Escape in the history", history, pane::PromptKey::Escape, pane::PromptAction::HistoryKey},
        {"Right accepts the ghost at the end", ghost, pane::PromptKey::Right, pane::PromptAction::AcceptGhost},
        {"Right inside the text moves the caret", ghost_mid, pane::PromptKey::Right, pane::PromptAction::None},
        {"Right without a ghost", idle, pane::PromptKey::Right, pane::PromptAction::None},
        {"Enter chooses in the picker", picker, pane::PromptKey::Enter, pane::PromptAction::PickerChoose},
        {"Shift+Enter opens in a split", picker, pane::PromptKey::ShiftEnter, pane::PromptAction::PickerChooseSplit},
        {"Up in the picker", picker, pane::PromptKey::Up, pane::PromptAction::PickerPrevious},
        {"Escape closes the picker", picker, pane::PromptKey::Escape, pane::PromptAction::PickerClose},
        {"Escape elsewhere is the window's", idle, pane::PromptKey::Escape, pane::PromptAction::None},
        {"Ctrl+C empties the line", idle, pane::PromptKey::CtrlC, pane::PromptAction::ClearLine},
        {"Ctrl+C copies a selection", selected, pane::PromptKey::CtrlC, pane::PromptAction::None},
        {"Ctrl+C while running is the command's", running, pane::PromptKey::CtrlC, pane::PromptAction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pane::prompt_key_action(c.situation, c.key), c.want);
    }
}

TEST(HintChip, NewestFinishedBlockDecides) {
    Pane pane;
    auto add = [&](std::string command, shell::BlockStatus status) {
        shell::Block b;
        b.command = std::move(command);
        b.status = status;
        pane.blocks.push_back(std::move(b));
    };
    EXPECT_EQ(choose_hint_chip(pane, false).kind, HintChipKind::Agent);
    EXPECT_EQ(choose_hint_chip(pane, true).kind, HintChipKind::Continue);
    add("make -j8 all-the-targets-of-this-project\nsecond line", shell::BlockStatus::Failed);
    add("sleep 5", shell::BlockStatus::Running);
    const HintChip attach = choose_hint_chip(pane, true);
    EXPECT_EQ(attach.kind, HintChipKind::Attach) << "running blocks are skipped";
    EXPECT_EQ(attach.text, "attach “make -j8 all-the-targets-of…” output as agent context");
    add("true", shell::BlockStatus::Succeeded);
    EXPECT_EQ(choose_hint_chip(pane, false).kind, HintChipKind::Agent) << "an older failure is not offered";
}

// A whole window with a real shell in each pane.
struct PromptWindow : app::test::Window {
    Pane& focused() { return *app::focused_pane(app); }
    bool output_has(std::string_view text) {
        return !focused().blocks.empty() && focused().blocks.back().output.find(text) != std::string::npos;
    }
    // Select all and delete, as a user empties the field.
    void clear_prompt() {
        press(ui::kCtrl, ImGuiKey_A);
        press(ui::kNoModifiers, ImGuiKey_Backspace);
    }
    bool idle() { return !focused().session && !focused().interactive; }
};

TEST(PromptFrames, EnterAnswersAReadAndAPasswordIsMasked) {
    PromptWindow w;
    w.frames(3);
    w.ui.type_text("read x; echo got $x");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.focused().session.has_value());
    w.type_per_frame("yes");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.focused().prompt, "");
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); })) << "the read was never answered";
    EXPECT_TRUE(w.output_has("got yes")) << w.focused().blocks.back().output;
    EXPECT_EQ(w.focused().blocks.size(), 1u) << "the answer ran as a command of its own";

    w.ui.type_text("python3 -c 'import getpass; print(\"pw\", len(getpass.getpass()))'");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return is_prompt_masked(w.focused()); })) << "the echo never went off";
    w.type_per_frame("hunter2");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); }));
    EXPECT_TRUE(w.output_has("pw 7"));
    EXPECT_EQ(w.focused().blocks.back().output.find("hunter2"), std::string::npos) << "the password was shown";
    EXPECT_FALSE(is_prompt_masked(w.focused()));
    EXPECT_FALSE(w.focused().is_prompt_secret) << "the typed password was kept after the command";
}

// What was typed at a masked prompt is never shown in clear nor run when
// the asking command goes first: its echo comes back on, or it ends.
TEST(PromptFrames, MaskedTextIsDiscardedWhenTheAskingCommandGoesFirst) {
    qov::test::TempDir dir;
    PromptWindow w;
    w.frames(3);
    w.focused().cwd = dir.path();
    struct Case {
        const char* name;
        const char* command;  // turns the echo off until the file "go" appears
    };
    const Case cases[] = {
        {"the command ends", "stty -echo; until [ -e go ]; do sleep 0.02; done"},
        {"the echo comes back on", "stty -echo; until [ -e go ]; do sleep 0.02; done; stty echo; read -r x; echo got:$x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "go");
        const std::size_t blocks = w.focused().blocks.size();
        w.ui.type_text(c.command);
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_TRUE(w.frames_until([&] { return is_prompt_masked(w.focused()); }, 30s)) << "the echo never went off";
        w.type_per_frame("hunter2");
        std::ofstream(dir / "go").put('x');
        ASSERT_TRUE(w.frames_until([&] { return !is_prompt_masked(w.focused()); }, 30s));
        w.frames(2);
        EXPECT_EQ(w.focused().prompt, "") << "the password stayed in the prompt";
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_TRUE(w.frames_until([&] { return w.idle(); }, 30s));
        EXPECT_EQ(w.focused().blocks.size(), blocks + 1) << "the password ran as a command";
        for (const shell::Block& b : w.focused().blocks) {
            EXPECT_EQ(b.command.find("hunter2"), std::string::npos);
            EXPECT_EQ(b.output.find("hunter2"), std::string::npos);
        }
    }
}

TEST(PromptFrames, CtrlCEmptiesTheLineAndCopiesOnlyASelection) {
    PromptWindow w;
    w.frames(3);
    w.ui.set_clipboard("before");
    w.type_per_frame("make all");
    w.press(ui::kCtrl, ImGuiKey_C);
    w.frames(2);
    EXPECT_EQ(w.focused().prompt, "");
    EXPECT_EQ(w.ui.clipboard(), "before") << "the whole line went to the clipboard";
    EXPECT_TRUE(w.focused().blocks.empty());
    w.type_per_frame("make all");
    w.press(ui::kCtrl, ImGuiKey_A);
    w.press(ui::kCtrl, ImGuiKey_C);
    w.frames(2);
    EXPECT_EQ(w.ui.clipboard(), "make all");
    EXPECT_EQ(w.focused().prompt, "make all") << "a copied selection stays";
}

// Escape lets go of the prompt but throws nothing away, and what is typed
// next still lands in it.
TEST(PromptFrames, EscapeKeepsTheLineAndTheKeys) {
    PromptWindow w;
    w.frames(3);
    w.type_per_frame("echo ab");
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_FALSE(w.focused().prompt_focused);
    EXPECT_EQ(w.focused().prompt, "echo ab");
    w.type_per_frame("cd");
    w.frames(1);
    EXPECT_EQ(w.focused().prompt, "echo abcd");
    EXPECT_TRUE(w.focused().prompt_focused);
}

// A pasted script keeps its line breaks in the prompt, which grows to show
// them, and Enter runs its lines as the shell would.
TEST(PromptFrames, AMultiLinePasteRunsAsOneScript) {
    qov::test::TempDir dir;
    std::filesystem::create_directories(dir / "build");
    PromptWindow w;
    w.frames(3);
    w.focused().cwd = dir.path();
    const float one_line = w.focused().prompt_rect.max_y - w.focused().prompt_rect.min_y;
    w.ui.set_clipboard("cd build\npwd\necho three");
    w.press(ui::kCtrl, ImGuiKey_V);
    w.frames(2);
    EXPECT_EQ(w.focused().prompt, "cd build\npwd\necho three");
    EXPECT_GT(w.focused().prompt_rect.max_y - w.focused().prompt_rect.min_y, 2 * one_line) << "the prompt did not grow";
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.idle() && !w.focused().blocks.empty(); }, 30s));
    ASSERT_EQ(w.focused().blocks.size(), 1u);
    EXPECT_EQ(w.focused().blocks[0].command, "cd build\npwd\necho three");
    EXPECT_TRUE(w.output_has((dir / "build").string() + "\r\nthree")) << w.focused().blocks[0].output;
    EXPECT_EQ(w.focused().prompt, "");
}

// A paste sent to a running command with Enter is a paste: what the
// command never read is dropped with a notice when it ends, not put back
// into the prompt where the next Enter would run it.
TEST(PromptFrames, APasteARunningCommandNeverReadIsDroppedWithANotice) {
    PromptWindow w;
    w.frames(3);
    w.ui.type_text("sleep 3");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.focused().session.has_value());
    std::string paste;
    for (int line = 0; line < 3000; ++line) paste += "pasted line " + std::to_string(line) + "\n";
    paste.pop_back();
    w.focused().prompt = paste;  // as a paste leaves it
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.focused().prompt, "");
    const auto told = [&] {
        const std::string toast = w.app.status.toast_text.value_or("");
        return toast.starts_with("A paste of ") && toast.ends_with(" lines was not read by sleep and was dropped");
    };
    EXPECT_TRUE(w.frames_until([&] { return w.idle() && told(); }, 30s)) << "no notice of the dropped paste";
    w.frames(2);
    EXPECT_EQ(w.focused().prompt.find("pasted"), std::string::npos) << "the paste came back into the prompt";
}

// The pseudo-terminal is told the columns the block list wraps at, from the
// pane's first command on, so a line as wide as the terminal is one row.
TEST(PromptFrames, ACommandIsToldTheColumnsTheViewWrapsAt) {
    PromptWindow w;
    w.frames(3);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        w.ui.type_text("stty size | cut -d\" \" -f2");
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_TRUE(w.frames_until([&] { return w.idle(); }, 30s));
        w.frames(2);
        const std::size_t shown = w.focused().output_columns;
        ASSERT_GT(shown, 20u);
        EXPECT_EQ(std::string(platform::trim_unicode(shell::block_plain_text(w.focused().blocks.back()))), std::to_string(shown));
    }
}

// A command that prints nothing costs the spinner's two steps a second
// (and the caret's blinking), not a frame whenever the window can draw one.
TEST(PromptFrames, ASilentCommandDrawsOnlyTheSpinnersSteps) {
    PromptWindow w;
    w.frames(3);
    w.ui.type_text("sleep 60");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.focused().session.has_value());
    ASSERT_TRUE(w.frames_until([&] { return !w.focused().project_rx; }, 30s));
    // Counted once the start has settled and only the spinner and the caret
    // ask for frames: on a loaded machine the shell's first bytes may still
    // be on their way.
    ASSERT_TRUE(w.frames_until([&] {
        const std::optional<std::chrono::nanoseconds> wait = w.ui.repaint_wait();
        return wait && *wait >= 200ms;
    }, 30s));
    int frames = 0;
    std::chrono::nanoseconds elapsed{0};
    // Only the frames the schedule asks for, as the idle runner.
    while (elapsed < 10s && frames < 1000) {
        const std::optional<std::chrono::nanoseconds> wait = w.ui.repaint_wait();
        if (!wait) break;
        w.ui.clock().advance(*wait);
        elapsed += *wait;
        w.frame();
        ++frames;
    }
    EXPECT_LE(frames, 45) << "frames in " << std::chrono::duration<double>(elapsed).count() << " s";
    ASSERT_TRUE(test::command_holds_the_terminal(*w.focused().session));
    shell::write_to_pty(*w.focused().session, "\x03");
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); }, 30s));
}

TEST(PromptFrames, CtrlDEndsARunningCommandsInputInsteadOfSplitting) {
    PromptWindow w;
    w.frames(3);
    w.ui.type_text("cat; echo done");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.focused().session.has_value());
    w.type_per_frame("line");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.press(ui::kCtrl, ImGuiKey_D);
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); })) << "cat never saw the end of its input";
    EXPECT_TRUE(w.output_has("line\r\nline\r\ndone")) << w.focused().blocks.back().output;
    EXPECT_EQ(app::count_panes(w.app.ws.tabs[0].root), 1u);
    w.press(ui::kCtrl, ImGuiKey_D);
    EXPECT_EQ(app::count_panes(w.app.ws.tabs[0].root), 2u) << "with nothing running Ctrl+D splits";
}

TEST(PromptFrames, HistoryUpSlashMenuGhostAndCtrlEnter) {
    qov::test::TempDir dir;
    std::filesystem::create_directories(dir / "build-output");
    PromptWindow w;
    w.frames(3);
    w.focused().cwd = dir.path();
    w.ui.type_text("echo first");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); }));
    w.ui.type_text("echo second");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); }));
    w.frames(3);

    // Up opens the history on the newest entry; Up again and Enter picks the older one.
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    ASSERT_TRUE(w.focused().history_picker.open);
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(w.focused().history_picker.open);
    w.frames(2);
    EXPECT_EQ(w.focused().prompt, "echo first");
    EXPECT_EQ(w.focused().blocks.size(), 2u) << "picking ran the entry";
    w.type_per_frame("!");
    EXPECT_EQ(w.focused().prompt, "echo first!") << "typing after the pick goes on at its end";

    // A ghost from the pane's commands, taken with Right at the end of the text.
    w.clear_prompt();
    w.type_per_frame("echo s");
    w.press(ui::kNoModifiers, ImGuiKey_RightArrow);
    w.frames(2);
    EXPECT_EQ(w.focused().prompt, "echo second");
    w.type_per_frame("!");
    EXPECT_EQ(w.focused().prompt, "echo second!");

    // Path completion in the pane's directory.
    w.clear_prompt();
    w.type_per_frame("ls bu");
    // The folder is listed on a worker: its answer is awaited, as a user's
    // next frames would show it.
    ASSERT_TRUE(w.frames_until([] { return !history::path_completion_pending(); }));
    w.frames(1);
    w.press(ui::kNoModifiers, ImGuiKey_RightArrow);
    w.frames(2);
    EXPECT_EQ(w.focused().prompt, "ls build-output/");

    // "/" opens the menu; Down then Enter runs the second row's command.
    w.clear_prompt();
    w.type_per_frame("/conv");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_TRUE(w.focused().picker_open) << "/conversations opens the picker";
    EXPECT_EQ(w.focused().prompt, "");
    EXPECT_EQ(w.focused().blocks.size(), 2u) << "a slash command is no shell command";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.focused().picker_open);

    // A slash text that matches nothing runs as a command.
    w.frames(2);
    w.type_per_frame("/bin/echo x");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.idle(); }));
    EXPECT_EQ(w.focused().blocks.back().command, "/bin/echo x");

    // Ctrl+Enter hands the text to a new agent conversation.
    w.frames(2);
    w.type_per_frame("explain this");
    w.press(ui::kCtrl, ImGuiKey_Enter);
    ASSERT_TRUE(w.focused().agent.has_value());
    EXPECT_EQ(w.focused().prompt, "");
}

} // namespace
} // namespace qov::pane::view

// tests/app/frame/keys_test.cpp
// Keys injected into whole headless frames reach their owner: the running
// command, a full-screen program, the prompt, or the window's shortcuts.
#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/tools_session.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/param_dialog.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/pane/chip_action.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "platform/src/channel.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/review/review_page.hpp"
#include "app/src/tools/drive_panel.hpp"
#include "app/src/tools/panel_state.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

// The helpers look the focused pane up again at each call, so after a split or a new tab `pane()`
// means the new pane, and a reference kept from before stays with the old one. The tests with two
// panes reach the unfocused one through `first_leaf`. `pane()` dereferences the result unchecked,
// so the window must have a focused pane.
struct KeysWindow : test::Window {
    using test::Window::Window;
    pane::Pane& pane() { return *focused_pane(app); }
    // A command runs either as a plain session or as a full-screen program on the grid. Waiting
    // for `!running()` waits for both to be empty; watching one of them would miss commands of the
    // other kind.
    bool running() { return pane().session.has_value() || pane().interactive.has_value(); }
};

// A stand-in full-screen program: named like one so the pane runs it on the
// grid; it takes raw keys, says it is ready and keeps the first `count` bytes
// it reads in `out`.
std::string fake_program(const qov::test::TempDir& dir, int count) {
    // The order in the script matters: raw mode is set before `ready` is printed, so once a test
    // sees that word Escape and Ctrl+C arrive as plain bytes, and the terminal no longer turns
    // Ctrl+C into a signal. `head` exits after `count` bytes and the script ends with it, so
    // `count` must equal the number of bytes the test means the program to get: with one too few
    // sent, the program never quits.
    const std::filesystem::path script = dir.write(
        "bin/less", "#!/bin/sh\nstty raw -echo\nprintf ready\nhead -c " + std::to_string(count) + " > '" +
                        (dir / "out").string() + "'\n");
    // The pane runs the script by its path, which needs the execute bit.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

// False both before the program has its grid and after it has gone, so a wait on this must start
// while the program is still going to stay. The grid is read with the terminal's mutex held.
bool screen_says_ready(pane::Pane& pane) {
    if (!pane.interactive) return false;
    std::lock_guard lock(pane.interactive->session.terminal->mutex);
    return shell::screen_text(pane.interactive->session.terminal->terminal.grid).find("ready") != std::string::npos;
}

TEST(PaneKeysFromTheWindow, CtrlCInterruptsTheRunningCommand) {
    KeysWindow w;
    w.frames(3);
    w.ui.type_text("sleep 20");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.pane().session.has_value());
    // The interrupt below is meant for sleep itself, so the test goes on only once the command is
    // reported as holding the terminal.
    ASSERT_TRUE(qov::test::command_holds_the_terminal(*w.pane().session));
    w.ui.type_text("ls");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.pane().prompt, "") << "a line entered while a command runs goes to its input";
    EXPECT_TRUE(w.running()) << "the answer ran nothing of its own";
    // Ctrl+C is also the copy key of a text field. With a known text on the clipboard beforehand,
    // finding it unchanged afterwards shows that the press did nothing but interrupt.
    w.ui.set_clipboard("kept");
    const auto pressed = std::chrono::steady_clock::now();
    w.press(ui::kCtrl, ImGuiKey_C);
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); })) << "Ctrl+C never stopped sleep 20";
    // Well below the 20 seconds of the sleep, so a command that simply ran to its end cannot pass
    // for an interrupted one.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    // The shell reports a command ended by a signal as 128 plus the signal's number, and SIGINT is
    // 2, which gives 130.
    EXPECT_EQ(w.pane().blocks[0].exit_code, std::optional<std::int32_t>(130)) << "ended by SIGINT";
    EXPECT_EQ(w.ui.clipboard(), "kept") << "the prompt copied its line on the interrupt";
}

TEST(PaneKeysFromTheWindow, SelectedBlockIsCopiedAndBookmarked) {
    KeysWindow w;
    w.frames(3);
    w.ui.type_text("echo one");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }));
    w.frames(3);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // leaves the prompt
    ASSERT_FALSE(w.pane().prompt_focused);
    // The selection is set directly instead of by a click. The prompt has to have let go of the
    // keyboard first, since a focused field has its own use for Ctrl+C.
    w.pane().selected_block = w.pane().blocks[0].id;
    // The same key that interrupts a running command copies here, as nothing runs and a block is
    // selected. It takes the command line and the output, "echo one\none\n"; with Shift added it
    // takes the command alone, without a line break.
    w.press(ui::kCtrl, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), "echo one\none\n");
    w.press(ui::kCtrlShift, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), "echo one");
    w.press(ui::kCtrl, ImGuiKey_B);
    EXPECT_TRUE(w.pane().bookmarks.contains(w.pane().blocks[0].id));
    ASSERT_TRUE(w.pane().notice.has_value());
    EXPECT_EQ(w.pane().notice->first, "Bookmarked");
}

TEST(ProgramKeys, EscapeAndCtrlCReachAFullScreenProgramUnderTheDetailsCard) {
    qov::test::TempDir dir;
    KeysWindow w;
    w.frames(3);
    // The card is opened before the program starts, so that two parties could claim the Escape:
    // the card over the pane and the program in it.
    w.app.ws.details_pane = w.pane().id;
    // Two bytes are asked for because exactly two keys follow: Escape is 0x1b and Ctrl+C is 0x03.
    // Had the card taken the Escape, `head` would still be waiting for a second byte and the wait
    // for the program's end would fail.
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), fake_program(dir, 2), w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return screen_says_ready(w.pane()); }));
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_TRUE(w.app.ws.details_pane) << "the card took the program's Escape";
    w.press(ui::kCtrl, ImGuiKey_C);
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }));
    EXPECT_EQ(qov::test::read_file(dir / "out"), "\x1b\x03");
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.ws.details_pane) << "with the program gone Escape closes the card";
}

TEST(WindowShortcuts, ExtraAltOrShiftStillMatch) {
    KeysWindow w;
    w.frames(2);
    // The three flags are Ctrl, Shift and Alt in that order, so this is Ctrl+Alt and the last
    // press of the test, with only the third set, is Alt alone.
    w.press(ui::Modifiers{true, false, true}, ImGuiKey_T);
    EXPECT_EQ(w.app.ws.tabs.size(), 2u) << "Ctrl+Alt+T";
    w.press(ui::Modifiers{true, false, true}, ImGuiKey_D);
    EXPECT_EQ(count_panes(w.app.ws.tabs[1].root), 2u) << "Ctrl+Alt+D";
    // The extra Shift makes this chord a superset of the Ctrl+D one as well. The count must go
    // from 2 to 3; a press taken as both splits would leave 4 panes.
    w.press(ui::Modifiers{true, true, true}, ImGuiKey_D);
    EXPECT_EQ(count_panes(w.app.ws.tabs[1].root), 3u) << "Ctrl+Shift+Alt+D splits down, once";
    w.press(ui::Modifiers{false, false, true}, ImGuiKey_T);
    EXPECT_EQ(w.app.ws.tabs.size(), 2u) << "Alt+T without Ctrl is no shortcut";
}

// Typed keys are never dropped while the prompt comes back.
TEST(PromptTypeAhead, KeysRightAfterEnterReachThePrompt) {
    KeysWindow w;
    w.frames(3);
    w.ui.type_text("true");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // The typing starts without waiting for `true` to finish, so the letters fall into the frames
    // in which the command may still be running or just ending. They must show in the prompt right
    // away, before the wait below.
    w.type_per_frame("echo");
    EXPECT_EQ(w.pane().prompt, "echo");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }));
    // A whole command typed ahead, Enter included, in one frame.
    w.ui.type_text("xy");
    // The press and the release are queued by hand, without a frame between them, so that the
    // text, the Backspace and the Enter all meet the prompt together. Their order has to survive:
    // "echo" plus "xy" less one letter is "echox", which the Enter then runs as the second block
    // after `true`.
    w.ui.key(ui::kNoModifiers, ImGuiKey_Backspace, ui::Press::Down);
    w.ui.key(ui::kNoModifiers, ImGuiKey_Backspace, ui::Press::Up);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.type_per_frame("ab");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }));
    ASSERT_EQ(w.pane().blocks.size(), 2u);
    EXPECT_EQ(w.pane().blocks[1].command, "echox");
    EXPECT_EQ(w.pane().prompt, "ab");
    // One more letter shows where the caret stands: at the start of the text the prompt would read
    // "cab".
    w.type_per_frame("c");
    EXPECT_EQ(w.pane().prompt, "abc") << "the caret is not at the end of the typed-ahead text";
}

TEST(PromptTypeAhead, KeysAsAFullScreenProgramQuitsReachThePrompt) {
    qov::test::TempDir dir;
    KeysWindow w;
    w.frames(3);
    // One byte is enough to end this program, so the q makes it quit and whatever is typed after
    // that belongs to the prompt.
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), fake_program(dir, 1), w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return screen_says_ready(w.pane()); }));
    w.ui.type_text("q");
    w.frame();
    // The program reads q and quits meanwhile.
    ASSERT_TRUE(w.frames_until([&] { return qov::test::read_file(dir / "out") == "q"; }, 30s));
    // These letters are typed once the program has its byte but perhaps before the pane has
    // noticed its end; " -d" follows when the pane is idle again. The prompt must join both parts,
    // and the file must still hold only the q.
    w.type_per_frame("htop");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }));
    w.type_per_frame(" -d");
    EXPECT_EQ(qov::test::read_file(dir / "out"), "q");
    EXPECT_EQ(w.pane().prompt, "htop -d");
}

// vim asks the terminal for its version and colours as it starts; an
// unanswered question makes it wait as it quits and then throw away what was
// typed meanwhile. Keys typed once it has ended reach the prompt; before
// that vim itself may flush them as it sets the terminal back, which under
// load it did after the lines came back.
TEST(PromptTypeAhead, KeysRightAfterVimQuitsReachThePrompt) {
    KeysWindow w;
    w.frames(3);
    // `--clean` and `-i NONE` keep the user's own vim settings and history file out of the test.
    // With no file named, vim shows its start screen, whose title the wait below looks for as the
    // sign that it is up.
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), "vim --clean -i NONE", w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] {
        if (!w.pane().interactive) return false;
        std::lock_guard lock(w.pane().interactive->session.terminal->mutex);
        return shell::screen_text(w.pane().interactive->session.terminal->terminal.grid).find("VIM - Vi IMproved") !=
               std::string::npos;
    }, 30s));
    w.type_per_frame(":q");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // This waits only for the full-screen program to go, not for `!running()`. The typing
    // therefore begins at the first moment the pane has left the grid, and the wait for everything
    // else comes after it.
    ASSERT_TRUE(w.frames_until([&] { return !w.pane().interactive; }, 30s));
    w.type_per_frame("echo hi");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }, 30s));
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "echo hi");
}

// `read -n 1` takes one key as it is typed; a key after it comes back to the
// prompt.
TEST(PaneKeysFromTheWindow, ACommandReadingSingleKeysGetsEachKeyAsTyped) {
    KeysWindow w;
    w.frames(3);
    // The brackets in the output show exactly which key was read: an empty or a doubled answer
    // would not match "got[y]".
    w.ui.type_text("bash -c 'read -n 1 k; echo \"got[$k]\"'");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.pane().session.has_value());
    // The keys are held back until `read` has switched the terminal to single keys; sent earlier
    // they would meet it in line mode, which is a different case. The session is tested again in
    // each round because it may be gone by then.
    ASSERT_TRUE(w.frames_until([&] { return w.pane().session && shell::pty_reads_single_keys(*w.pane().session); }, 30s));
    // Both keys go out in one frame. `read -n 1` takes the y and ends, so the z is left unread and
    // has to turn up in the prompt.
    w.ui.type_text("yz");
    w.frame();
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }, 30s));
    w.frames(2);
    const std::string output = shell::block_plain_text(w.pane().blocks.back());
    EXPECT_NE(output.find("got[y]"), std::string::npos) << output;
    EXPECT_EQ(w.pane().prompt, "z");
}

// Keys a program never read come back to the prompt in order with their
// line breaks, and nothing runs; what was pasted into the program stays its.
TEST(PromptTypeAhead, UnreadKeysComeBackToThePromptAndNothingRuns) {
    qov::test::TempDir dir;
    // Unlike `fake_program`, this script turns on bracketed paste, reads a single byte and then
    // only polls for the file `go`. What is typed after the q thus stays unread for as long as the
    // test wants, and no key can end the program early.
    const std::filesystem::path script = dir.write(
        "bin/less", "#!/bin/sh\nstty raw -echo\nprintf '\\033[?2004hready'\nhead -c 1 > '" + (dir / "out").string() +
                        "'\nuntil [ -e '" + (dir / "go").string() + "' ]; do sleep 0.02; done\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    KeysWindow w;
    w.frames(3);
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), script.string(), w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return screen_says_ready(w.pane()); }, 30s));
    w.type_per_frame("q");
    // The q must be in the file before more is typed. From then on nothing reads the terminal, so
    // the keys that follow are unread without doubt.
    ASSERT_TRUE(w.frames_until([&] { return qov::test::read_file(dir / "out") == "q"; }, 30s));
    w.type_per_frame("ls");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // The paste is placed between the two typed lines, so it would show in the middle of the
    // prompt if it were handed back with them.
    w.ui.set_clipboard("rm -rf x\necho pasted");
    w.press(ui::kCtrlShift, ImGuiKey_V);
    w.type_per_frame("pwd");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // Creating the file ends the script's loop, and only now can the pane take the unread keys
    // back.
    dir.write("go", "");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }, 30s));
    w.frames(3);
    // Typed were "ls", Enter, "pwd", Enter. The Enter between the lines comes back as a line
    // break, while the last one leaves nothing behind it. The one block counted next is the
    // program itself.
    EXPECT_EQ(w.pane().prompt, "ls\npwd");
    EXPECT_EQ(w.pane().blocks.size(), 1u) << "a handed-back line ran";
}

// A line typed ahead while a plain command runs, which it never reads,
// comes back to the prompt before what was typed since; nothing runs.
TEST(PromptTypeAhead, LinesAPlainCommandNeverReadComeBackToThePrompt) {
    qov::test::TempDir dir;
    KeysWindow w;
    w.frames(3);
    // The loop looks for `go` by a relative name, so the pane has to be in the temporary folder
    // before the command starts; otherwise the file written later would never end it.
    w.pane().cwd = dir.path();
    w.ui.type_text("until [ -e go ]; do sleep 0.02; done");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.pane().session.has_value());
    // This line is finished with Enter and goes to the running command, while "pw" after it is
    // left unfinished. The two take different ways and must still end up in the order they were
    // typed, as "echo x\npw".
    w.type_per_frame("echo x");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.type_per_frame("pw");
    dir.write("go", "");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }, 30s));
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "echo x\npw");
    EXPECT_EQ(w.pane().blocks.size(), 1u) << "the typed-ahead line ran";
}

// Keys typed ahead of the field in the frame of an Enter that starts a
// full-screen program reach that program once, and never the prompt.
TEST(PromptTypeAhead, KeysAfterAnEnterInTheSameFrameReachTheProgramItStartsOnce) {
    qov::test::TempDir dir;
    // Three bytes are exactly the a, b and c typed below. If "ab" were delivered twice, `head`
    // would stop after "aba" and the file would not match.
    const std::string program = fake_program(dir, 3);
    KeysWindow w;
    w.frames(3);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // the field lets go: the next keys reach it a frame late
    ASSERT_FALSE(w.pane().prompt_focused);
    w.ui.type_text(program);
    // Only the press goes into this frame; the release follows after it. The path, the Enter and
    // "ab" are thus all queued for one frame, and when the Enter is handled "ab" is already
    // waiting behind it.
    w.ui.key(ui::kNoModifiers, ImGuiKey_Enter, ui::Press::Down);
    w.ui.type_text("ab");
    w.frame();
    w.ui.key(ui::kNoModifiers, ImGuiKey_Enter, ui::Press::Up);
    ASSERT_TRUE(w.pane().interactive.has_value()) << "the Enter ran nothing; prompt: " << w.pane().prompt;
    ASSERT_TRUE(w.frames_until([&] { return screen_says_ready(w.pane()); }, 30s));
    w.type_per_frame("c");
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }, 30s));
    EXPECT_EQ(qov::test::read_file(dir / "out"), "abc");
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "");
}

TEST(PromptTypeAhead, PaletteCommandLeavesTheKeysWithTheNewPane) {
    KeysWindow w;
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_P);
    w.frames(2);
    w.ui.type_text("split pane right");
    w.frames(2);
    // The press gets a frame of its own, so that the split can be checked in the very frame the
    // command runs. The release and the typing come later, which puts the first letter as close to
    // the split as it can be.
    w.ui.key(ui::kNoModifiers, ImGuiKey_Enter, ui::Press::Down);
    w.frame();
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    w.ui.key(ui::kNoModifiers, ImGuiKey_Enter, ui::Press::Up);
    w.type_per_frame("ls");  // from the frame after the one that ran the command
    // The focused pane is now the new one, and the first leaf is the pane from before. Checking
    // both shows that the letters arrived once and in the right place.
    EXPECT_EQ(w.pane().prompt, "ls");
    EXPECT_EQ(first_leaf(w.app.ws.tabs[0].root).prompt, "");
}

TEST(PromptTypeAhead, NewSessionMenuRowLeavesTheKeysWithTheNewTab) {
    KeysWindow w;
    w.frames(3);
    // The menu is opened through its state, so the test does not depend on where the button for it
    // sits.
    w.app.new_session_menu = MenuAt{true, {300, 40}};
    w.frames(2);
    ui::Rect menu;
    // This frame is drawn by hand instead of with `w.frame()`, because the menu's rectangle is
    // asked of the `Frame` object while it exists. The menu must have been laid out before, hence
    // the two frames above.
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        menu = f.area_rect("new_tab_menu");
    });
    ASSERT_FALSE(menu.is_empty());
    // The point is taken from the menu's own corner, so the click follows the menu wherever the
    // window puts it. The tab count right after shows that it hit a row that opens a tab.
    w.ui.click(ImVec2(menu.min.x + 30, menu.min.y + 19), [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    ASSERT_EQ(w.app.ws.tabs.size(), 2u);
    w.type_per_frame("pwd");
    EXPECT_EQ(w.pane().prompt, "pwd");
}

TEST(PromptTypeAhead, TitleBarButtonsAndClosedMenusGiveTheKeysBackToThePrompt) {
    KeysWindow w;
    w.frames(3);
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    w.ui.click(ImVec2(25, 20), draw);  // the sidebar toggle
    w.type_per_frame("ab");
    EXPECT_EQ(w.pane().prompt, "ab") << "after the sidebar toggle";
    // The "ab" from the first half stays in the prompt. The final "abcd" therefore shows that
    // neither the menu nor the click on its backdrop cleared or moved what was there.
    w.app.account_menu = MenuAt{true, {900, 40}};
    w.frames(2);
    w.ui.click(ImVec2(500, 400), draw);  // the menu's backdrop
    ASSERT_FALSE(w.app.account_menu.open);
    w.type_per_frame("cd");
    EXPECT_EQ(w.pane().prompt, "abcd") << "after a menu closed on its backdrop";
}

TEST(PromptTypeAhead, ScrollbarDragGivesTheKeysBackToThePrompt) {
    KeysWindow w;
    w.frames(3);
    // Four hundred lines are far more than the pane can show, so the list has something to scroll.
    w.ui.type_text("seq 1 400");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return !w.running(); }));
    w.frames(3);
    const pane::Rect pane = w.pane().pane_rect;
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    // The block list's scrollbar runs down the pane's right edge.
    const ImVec2 grip(pane.max_x - 4, pane.max_y - 80);
    // The move, the press and the drag each get a frame of their own: ImGui has to see the pointer
    // over the scrollbar before the button goes down, and the button held before the pointer moves
    // on.
    w.ui.mouse_move(grip);
    w.frame();
    w.ui.mouse_button(ui::Press::Down);
    w.frame();
    w.ui.mouse_move(ImVec2(grip.x, grip.y - 200));
    w.frames(2);
    w.ui.mouse_button(ui::Press::Up);
    w.frame();
    w.type_per_frame("ls");
    EXPECT_EQ(w.pane().prompt, "ls");
}

// A holder of the keyboard, how to open it, and what shows that it took
// a key, for the keys where that shows.
struct Holder {
    // Used only in the failure messages, to tell which entry of the table went wrong.
    const char* name;
    // Called again whenever a key has closed the holder, so it has to work a second time on the
    // same window and put back what the earlier keys changed.
    std::function<void(KeysWindow&)> open;
    std::function<bool(KeysWindow&)> is_open;  // before Escape
    // More than the opposite of `is_open`: where one holder lies over another, it also asks that
    // the lower one is still there.
    std::function<bool(KeysWindow&)> after_escape;
    // Looked up by the key alone, without modifiers. That is enough because each key occurs once
    // in the list that is pressed, so the entry for C stands for Ctrl+C.
    std::map<ImGuiKey, std::function<bool(KeysWindow&)>> took = {};
};

// With `sleep 300` in the pane, each holder in turn gets the keys: none of
// them reaches the running command, the pane or the window's shortcuts,
// and Escape is the holder's, the topmost one's only.
void expect_holders_keep_their_keys(KeysWindow& w, const std::vector<Holder>& holders) {
    // The order counts for the checks in `took`. Up comes before Enter, so in the history picker
    // Up moves to "echo one" and Enter then puts that entry into the prompt. Enter comes last
    // because it is the key most holders answer by closing.
    const std::vector<std::pair<ui::Modifiers, ImGuiKey>> keys = {
        {ui::kCtrl, ImGuiKey_C},  {ui::kCtrl, ImGuiKey_W},         {ui::kCtrl, ImGuiKey_T},
        {ui::kCtrl, ImGuiKey_D},  {ui::kNoModifiers, ImGuiKey_UpArrow}, {ui::kNoModifiers, ImGuiKey_Enter},
    };
    w.frames(3);
    w.ui.type_text("sleep 300");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.pane().session.has_value());
    // The condition never holds, so this simply draws frames for 300 ms. Running into the limit is
    // the purpose, and the result is ignored.
    w.frames_until([] { return false; }, 300ms);  // the shell reaches sleep
    const std::uint64_t pane_id = w.pane().id;
    for (const Holder& holder : holders) {
        holder.open(w);
        w.frames(3);
        ASSERT_TRUE(holder.is_open(w)) << holder.name;
        for (const auto& [modifiers, key] : keys) {
            // Emptied before each key, so a check that reads the clipboard can only be met by this
            // very press and not by a copy made earlier.
            w.ui.set_clipboard("");
            w.press(modifiers, key);
            w.frames(2);
            SCOPED_TRACE(std::string(holder.name) + ", key " + ImGui::GetKeyName(key));
            ASSERT_EQ(w.app.ws.tabs.size(), 1u);
            ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 1u);
            ASSERT_EQ(w.pane().id, pane_id);
            ASSERT_TRUE(w.pane().session.has_value()) << "the command behind the holder was stopped";
            // The check runs before the holder is opened again, since opening may reset the very
            // state that shows the key was taken.
            if (auto took = holder.took.find(key); took != holder.took.end()) {
                EXPECT_TRUE(took->second(w)) << "the holder did not get the key";
            }
            // Enter may be the holder's own answer (a rename is committed).
            if (!holder.is_open(w)) {
                // The next key has to meet an open holder. This also covers the last key of the
                // list: if Enter closed the holder, it is open again for the Escape.
                holder.open(w);
                w.frames(3);
            }
        }
        w.press(ui::kNoModifiers, ImGuiKey_Escape);
        w.frames(2);
        EXPECT_TRUE(holder.after_escape(w)) << holder.name << ": Escape went elsewhere";
        EXPECT_TRUE(w.pane().session.has_value()) << holder.name;
        // One Escape closes only the topmost layer, so what lay below is closed by hand here, or
        // it would take the keys of the next holder. The prompt is emptied too, as picking from
        // the history leaves text in it.
        w.app.settings_window.reset();
        w.app.ws.details_pane.reset();
        w.app.tools_panel.open = false;
        w.app.palette.open = false;
        w.pane().picker_open = false;
        w.pane().history_picker.open = false;
        qov::pane::set_prompt_text(w.pane(), "");
        w.frames(2);
    }
    // The one block is the `sleep 300` from the start. Any Enter that got through to the prompt
    // and ran something would have added another.
    EXPECT_EQ(w.pane().blocks.size(), 1u) << "a key ran a command";
}

// Two saved conversations, and no other.
void save_two_conversations() {
    // This removes the whole folder and not just the files written here, so the tests must run
    // with a home of their own. The test that counts on a list of exactly two needs it empty.
    std::filesystem::remove_all(agent::convo::conversations_dir());
    std::filesystem::create_directories(agent::convo::conversations_dir());
    for (int i = 0; i < 2; ++i) {
        records::SavedConversation c;
        c.title = "Chat " + std::to_string(i);
        // The two times differ by 1000, so an order by time is never a tie.
        c.updated_at = 1'700'000'000'000 + i * 1000;
        ASSERT_TRUE(agent::convo::write_saved_conversation(agent::convo::conversations_dir() / ("c" + std::to_string(i) + ".json"), c));
    }
    // The files were written directly, past the code that keeps the list, so the list has to be
    // told. The conversation picker's entry later waits until it reports both.
    agent::convo::mark_conversations_changed();
}

TEST(KeyHolders, NothingAboveThePaneLetsItsKeysThrough) {
    // Puts a configuration with a single parameter, built in memory, straight into the window's
    // state. The entry for the dialog under the details card uses it too and then opens the card.
    const auto param_dialog = [](KeysWindow& w) {
        tab_configs::LoadedTabConfig loaded{"/cfg/x.toml", {}};
        loaded.config.name = "X";
        loaded.config.params = {{"name", {}}};
        w.app.config_launch = param_dialog_state(loaded, {}, w.pane().cwd);
    };
    // Two entries are stacks: the parameter dialog with the session details card, and the
    // shortcuts reference over the settings. Their last check fails if one Escape closes both
    // layers. The entries made of a text field ask `field_outside_panes`, because an open panel
    // alone does not show that its field has the keyboard.
    const std::vector<Holder> holders = {
        {"parameter dialog", param_dialog, [](KeysWindow& w) { return w.app.config_launch.has_value(); },
         [](KeysWindow& w) { return !w.app.config_launch; }},
        {"parameter dialog under the session details card",
         [&](KeysWindow& w) {
             param_dialog(w);
             w.app.ws.details_pane = w.pane().id;
         },
         [](KeysWindow& w) { return w.app.config_launch.has_value(); },
         [](KeysWindow& w) { return !w.app.config_launch && w.app.ws.details_pane; }},
        {"runs page", [](KeysWindow& w) { w.app.agent_runs_open = true; }, [](KeysWindow& w) { return w.app.agent_runs_open; },
         [](KeysWindow& w) { return !w.app.agent_runs_open; }},
        {"settings window", [](KeysWindow& w) { w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Profiles); },
         [](KeysWindow& w) { return w.app.settings_window.has_value(); },
         [](KeysWindow& w) { return !w.app.settings_window; }},
        {"shortcuts reference over the settings",
         [](KeysWindow& w) {
             w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Profiles);
             w.app.shortcuts_editor_open = true;
         },
         [](KeysWindow& w) { return w.app.shortcuts_editor_open; },
         [](KeysWindow& w) { return !w.app.shortcuts_editor_open && w.app.settings_window; }},
        {"palette",
         [](KeysWindow& w) {
             spawn_project_scan(w.app.palette, w.pane().cwd);
             w.app.palette.query = "zqzq";  // Enter chooses nothing
         },
         [](KeysWindow& w) { return w.app.palette.open; }, [](KeysWindow& w) { return !w.app.palette.open; }},
        {"search field of the tools panel",
         [](KeysWindow& w) {
             w.app.tools_panel.open = true;
             tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Search);
             // The check after Escape looks at the field and not at the panel, so the panel may
             // stay open. The helper closes it before the next holder.
             w.app.tools_panel.focus_search = true;
         },
         [](KeysWindow& w) { return w.app.field_outside_panes; }, [](KeysWindow& w) { return !w.app.field_outside_panes; }},
        {"tab rename",
         [](KeysWindow& w) {
             begin_rename_pane(w.app.ws, w.pane().id);
             // The name is what both checks of this entry look for: Ctrl+C must copy "build", and
             // Enter must make it the tab's title.
             w.app.ws.rename_text = "build";
         },
         [](KeysWindow& w) { return w.app.ws.renaming && w.app.field_outside_panes; },
         [](KeysWindow& w) { return !w.app.ws.renaming; },
         {{ImGuiKey_C, [](KeysWindow& w) { return w.ui.clipboard() == "build"; }},
          {ImGuiKey_Enter, [](KeysWindow& w) { return w.app.ws.tabs[0].title == std::optional<std::string>("build"); }}}},
        {"conversation picker",
         [](KeysWindow& w) {
             w.pane().agent.reset();  // Enter opened a conversation in the pane
             // Back to the first row each time, so that one press of Up is expected to lead to row
             // 1.
             w.pane().picker_selection = 0;
             w.pane().picker_open = true;
             // With fewer than two conversations listed there would be no row 1 for Up to reach,
             // so the picker is given frames until the list is complete.
             w.frames_until([] { return agent::convo::list_conversations().size() == 2; });
         },
         [](KeysWindow& w) { return w.pane().picker_open; }, [](KeysWindow& w) { return !w.pane().picker_open; },
         {{ImGuiKey_UpArrow, [](KeysWindow& w) { return w.pane().picker_selection == 1; }},
          {ImGuiKey_Enter, [](KeysWindow& w) { return w.pane().agent.has_value(); }}}},
        {"history picker",
         [](KeysWindow& w) { history::open_history_picker(w.pane().history_picker, {{"echo one"}, {"echo two"}}); },
         [](KeysWindow& w) { return w.pane().history_picker.open; }, [](KeysWindow& w) { return !w.pane().history_picker.open; },
         {{ImGuiKey_UpArrow, [](KeysWindow& w) { return history::clamped_selection(w.pane().history_picker) == 0; }},
          {ImGuiKey_Enter, [](KeysWindow& w) { return w.pane().prompt == "echo one"; }}}},
    };
    KeysWindow w;
    w.app.tab_settings.use_vertical_tabs = true;  // where the rename field is
    save_two_conversations();
    expect_holders_keep_their_keys(w, holders);
}


// The fields and menus of the tools panel and of the review page hold the
// keys as the window's own dialogs do.
TEST(KeyHolders, DriveAndReviewFieldsKeepTheKeysFromThePane) {
    qov::test::TempDir repo;
    // A name and a mail address are set in the repository itself, because Enter in the commit box
    // starts a real commit, which git refuses without them. The machine's own settings then do not
    // matter.
    ASSERT_EQ(std::system(("git init -q " + repo.path().string() + " && git -C " + repo.path().string() +
                           " config user.email k@example.com && git -C " + repo.path().string() +
                           " config user.name K").c_str()),
              0);
    repo.write("one.txt", "a\n");
    int changes = 0;
    // The page open over a change to commit, with nothing running on it.
    const auto open_review = [&](KeysWindow& w) {
        // An open page is kept and used again, as two entries of the table call this and a key may
        // make them call it once more. Each wait prepares the next step: first the page exists,
        // then nothing runs or loads on it, and only then does its file list mean anything.
        if (!w.app.ws.review) open_code_review(w.app.ws, repo.path());
        ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review.has_value(); }));
        review::ReviewPage& page = *w.app.ws.review;
        ASSERT_TRUE(w.frames_until([&] { return !review::action_running(page) && !page.loading; }));
        if (page.files.empty()) {
            // A commit made by an earlier Enter leaves no changes, so a new one is written. The
            // counter makes each text different ("change 1", "change 2"), for writing the
            // committed text again would be no change to git.
            repo.write("one.txt", "change " + std::to_string(++changes) + "\n");
            review::spawn_review_load(page);
        }
        ASSERT_TRUE(w.frames_until([&] { return !page.loading && !page.files.empty(); }));
    };
    const auto drive_search = [](KeysWindow& w) {
        tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Drive);
        w.app.tools_panel.drive.search_shown = true;
        w.frames(2);
        // The rectangle is there only while the panel is laid out, so the two frames before this
        // line are needed.
        const pane::Rect tools = *w.current_layout().tools_rect;
        // Below the tab row and the Drive's header.
        w.click(ImVec2(tools.min_x + 60, tools.min_y + 38 + 32 + 14));
        // Selecting everything first lets the new text replace what an earlier opening left.
        // Otherwise a second call would make it "zzzz", and the copy would no longer be "zz".
        w.press(ui::kCtrl, ImGuiKey_A);
        w.ui.type_text("zz");
        w.frame();
    };
    const auto notebook_menu = [](KeysWindow& w) {
        tools::DrivePanel& drive = w.app.tools_panel.drive;
        tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Drive);
        // The file is created, loaded and clicked into only once. On later calls the editor
        // already holds the notebook, and typing the slash is enough to bring the menu back.
        if (!std::holds_alternative<tools::TextDraft>(drive.editor.object)) {
            const std::filesystem::path notebook = tools::personal_folder(drive) / "keys.notebook.md";
            std::filesystem::create_directories(notebook.parent_path());
            { std::ofstream(notebook) << ""; }
            // The block above closes the file before it is loaded here. The frames that follow
            // give the editor its rectangle, which the click needs.
            drive.editor = tools::load_text_object(notebook, platform::steady_clock().now());
            w.frames(2);
            const pane::Rect editor = *w.current_layout().drive_editor_rect;
            w.click(ImVec2(editor.min_x + 120, editor.min_y + 160));
        }
        w.type_per_frame("/");
    };
    // `std::get` throws if the editor holds something else, so this may be called only after
    // `notebook_menu` has loaded the notebook.
    const auto notebook = [](KeysWindow& w) -> tools::TextDraft& {
        return std::get<tools::TextDraft>(w.app.tools_panel.drive.editor.object);
    };
    const auto comment_box = [&](KeysWindow& w) {
        open_review(w);
        review::ReviewPage& page = *w.app.ws.review;
        // The box may still hold text from an earlier opening. Cleared, it contains just "note",
        // which Ctrl+C must copy exactly.
        page.comment_text.clear();
        page.comment_target = review::CommentTarget{"one.txt", "a", 700, 200, 1};
        w.frames(2);
        const ui::Rect box = w.area("rev_comment_box");
        w.click(ImVec2(box.min.x + 100, box.min.y + 45));
        w.ui.type_text("note");
        w.frame();
        w.press(ui::kCtrl, ImGuiKey_A);  // copying from a box of lines takes a selection
    };
    const auto commit_box = [&](KeysWindow& w) {
        open_review(w);
        review::ReviewPage& page = *w.app.ws.review;
        page.commit_box_open = true;
        page.commit_message.clear();
        w.frames(2);
        const ui::Rect box = w.area("rev_commit_box");
        w.click(ImVec2(box.min.x + 100, box.min.y + 20));
        w.ui.type_text("msg");
        w.frame();
    };
    // Up in the insert menu is expected to land on the last item, so the Enter after it must add
    // the text of `kInsertItems.back()`. In the comment box Enter is a line break, while in the
    // commit box it commits.
    const std::vector<Holder> holders = {
        {"Drive search", drive_search, [](KeysWindow& w) { return w.app.field_outside_panes; },
         [](KeysWindow& w) { return !w.app.field_outside_panes; },
         {{ImGuiKey_C, [](KeysWindow& w) { return w.ui.clipboard() == "zz"; }}}},
        {"notebook insert menu", notebook_menu, [&](KeysWindow& w) { return notebook(w).menu_open; },
         [&](KeysWindow& w) { return !notebook(w).menu_open; },
         {{ImGuiKey_UpArrow, [&](KeysWindow& w) { return notebook(w).highlighted == tools::kInsertItems.size() - 1; }},
          {ImGuiKey_Enter, [&](KeysWindow& w) { return notebook(w).text.ends_with(tools::kInsertItems.back().text); }}}},
        {"review comment box", comment_box, [](KeysWindow& w) { return w.app.ws.review->comment_target.has_value(); },
         [](KeysWindow& w) { return !w.app.ws.review->comment_target; },
         {{ImGuiKey_C, [](KeysWindow& w) { return w.ui.clipboard() == "note"; }},
          {ImGuiKey_Enter, [](KeysWindow& w) { return w.app.ws.review->comment_text.find('\n') != std::string::npos; }}}},
        {"review commit box", commit_box, [](KeysWindow& w) { return w.app.ws.review->commit_box_open; },
         [](KeysWindow& w) { return !w.app.ws.review->commit_box_open; },
         {{ImGuiKey_C, [](KeysWindow& w) { return w.ui.clipboard() == "msg"; }},
          {ImGuiKey_Enter, [](KeysWindow& w) {
               // The commit may still be running two frames after the Enter or be finished
               // already, and both count as taken. A box that is still open with nothing running
               // fails, and so does an error from the commit.
               const review::ReviewPage& page = *w.app.ws.review;
               return review::action_running(page) || (!page.commit_box_open && !page.action_error);
           }}}},
    };
    KeysWindow w(ImVec2(1400, 800));
    w.app.tab_settings.use_vertical_tabs = false;
    expect_holders_keep_their_keys(w, holders);
}

// A terminal's paste chords paste at the prompt as Ctrl+V does, lines kept,
// over the selection.
TEST(PromptPaste, CtrlShiftVAndShiftInsertPasteIntoThePrompt) {
    const std::vector<std::pair<ui::Modifiers, ImGuiKey>> chords = {
        {ui::kCtrl, ImGuiKey_V}, {ui::kCtrlShift, ImGuiKey_V}, {ui::kShift, ImGuiKey_Insert}};
    for (const auto& [modifiers, key] : chords) {
        // Each chord gets a new window, so it starts from an empty prompt and from a pane without
        // blocks.
        KeysWindow w;
        w.frames(3);
        w.ui.type_text("ls ");
        w.frames(2);
        // The line break inside the text is the point: "ls " and "a\nb" must give "ls a\nb", with
        // the break kept as text and not acted on as an Enter.
        w.ui.set_clipboard("a\nb");
        w.press(modifiers, key);
        w.frames(2);
        EXPECT_EQ(w.pane().prompt, "ls a\nb") << ImGui::GetKeyName(key) << (modifiers.shift ? " with Shift" : "");
        EXPECT_TRUE(w.pane().blocks.empty()) << "the pasted lines ran";
    }
}

// The palette's tab commands step as Ctrl+Tab does, over the shown tabs.
TEST(PaletteTabs, NextAndPreviousTabSkipHiddenWorkerTabs) {
    KeysWindow w;
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_T);
    w.press(ui::kCtrl, ImGuiKey_T);
    ASSERT_EQ(w.app.ws.tabs.size(), 3u);
    // The middle one of three tabs is hidden, so from tab 0 the next shown tab is 2.
    w.app.ws.tabs[1].background = true;
    w.app.ws.active_tab = 0;
    w.frames(2);
    // The second round starts where the first ended: Next goes from 0 to 2, and Previous goes from
    // 2 back to 0. Stopping at 1 either way would mean that the hidden tab was counted.
    for (const auto& [command, want] : {std::pair{"Next Tab", 2u}, std::pair{"Previous Tab", 0u}}) {
        w.press(ui::kCtrl, ImGuiKey_P);
        w.frames(2);
        ASSERT_TRUE(w.app.palette.open);
        w.ui.type_text(command);
        w.frames(3);
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        w.frames(2);
        EXPECT_FALSE(w.app.palette.open) << command;
        EXPECT_EQ(w.app.ws.active_tab, want) << command;
    }
}

// A chip's choice while the shell runs a command would be typed into that
// command: it is refused, and the pane's Node version stays.
TEST(ChipChoices, RefusedWhileACommandRuns) {
    KeysWindow w;
    w.frames(3);
    w.ui.type_text("sleep 30");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.pane().session.has_value());
    const auto node_before = w.pane().node_version;
    using Kind = chips::ChipBarAction::Kind;
    for (const chips::ChipBarAction& action :
         {chips::ChipBarAction{Kind::Run, "cd .."}, chips::ChipBarAction{Kind::UseNode, "20.1.0"}}) {
        // Cleared before each choice, so the second one has to raise the notice itself and cannot
        // pass on the one left by the first.
        w.pane().notice.reset();
        qov::pane::apply_chip_bar_action(w.pane(), action, w.ctx);
        w.frames(2);
        // The only block is the sleep, so the choice has not run as a command of its own.
        EXPECT_EQ(w.pane().blocks.size(), 1u) << action.text;
        EXPECT_EQ(w.pane().node_version, node_before) << action.text;
        ASSERT_TRUE(w.pane().notice.has_value()) << action.text;
        EXPECT_EQ(w.pane().notice->first, "A command is running \u2014 choose again when it ends");
    }
}

// Over an agent view the palette is the keys' holder as over a terminal:
// Escape closes it, and the agent view stays.
TEST(KeyHolders, EscapeClosesThePaletteOverAnAgentView) {
    KeysWindow w;
    w.frames(2);
    // The session is put into the pane directly, so no agent has to be started through the prompt.
    w.pane().agent = agent::session::new_agent_session("/", std::nullopt, w.pane().id);
    w.frames(3);
    // Besides starting the scan this opens the palette, which is checked below before the Escape
    // is sent.
    spawn_project_scan(w.app.palette, w.pane().cwd);
    w.frames(3);
    ASSERT_TRUE(w.app.palette.open);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_FALSE(w.app.palette.open) << "the agent view took the palette's Escape";
    EXPECT_TRUE(w.pane().agent.has_value());
}

// A Load's values go to the pane it was clicked for, wherever the focus is
// when the worker answers; with that pane gone nothing is exported.
TEST(EnvLoad, TheValuesGoToThePaneTheLoadWasFor) {
    const auto loaded = [] {
        return std::optional<tools::ToolsAction>(
            tools::ToolsAction{tools::ToolsAction::Kind::LoadEnv, {}, {{"TOK", "s3cret"}}, 0});
    };
    const auto has_tok = [](const pane::Pane& pane) {
        for (const auto& [name, value] : pane.env)
            if (name == "TOK") return true;
        return false;
    };
    for (const bool close_target : {false, true}) {
        SCOPED_TRACE(close_target ? "the pane closed meanwhile" : "the focus moved to a new tab");
        KeysWindow w;
        w.frames(2);
        // The channel stands in for the worker: the test keeps the sending end and gives the panel
        // the receiving one, so the answer comes exactly when the test wants it.
        auto [tx, rx] = platform::make_channel<std::optional<tools::ToolsAction>>();
        w.app.tools_panel.drive.env_load = std::move(rx);
        // The pane is noted while it still has the focus. The new tab opened next takes the focus
        // away, so from here on the focused pane and the one the values are for differ.
        w.app.tools_panel.drive.env_load_pane = w.pane().id;
        w.press(ui::kCtrl, ImGuiKey_T);
        ASSERT_EQ(w.app.ws.tabs.size(), 2u);
        // The pane has to go before the answer is sent. It is the only one in its tab, so
        // afterwards `tabs[0]` can no longer be taken for the tab of the target, and the branch
        // for this case looks at the message instead.
        if (close_target) close_pane(w.app.ws, first_leaf(w.app.ws.tabs[0].root).id);
        tx.send(loaded());
        w.frames(2);
        // An emptied receiver shows that the answer was taken up, so the checks after this line
        // judge its effect and not a load still waiting.
        EXPECT_FALSE(w.app.tools_panel.drive.env_load);
        EXPECT_FALSE(has_tok(w.pane())) << "the focused pane got the secret";
        if (close_target) {
            EXPECT_EQ(w.app.status.toast_text,
                      std::optional<std::string>("The session the variables were loaded for is gone; nothing was exported"));
        } else {
            EXPECT_TRUE(has_tok(first_leaf(w.app.ws.tabs[0].root)));
        }
    }
}

// Search hits opened one after the other beside an open review page stay
// in its split: the tools panel keeps its place and nothing says the window
// is too narrow.
TEST(FrameReview, FilesOpenedFromTheToolsPanelKeepTheSplit) {
    qov::test::TempDir repo;
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
    const std::filesystem::path one = repo.write("one.txt", "a\nb\nc\n"), two = repo.write("two.txt", "x\ny\n");
    KeysWindow w(ImVec2(1400, 800));
    w.app.tab_settings.use_vertical_tabs = false;
    w.app.tools_panel.open = true;
    // Set before the shortcut, as the review page that opens must be the one for this repository.
    w.pane().cwd = repo.path();
    w.press(ui::kCtrlShift, ImGuiKey_Equal);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review.has_value(); }));
    w.frames(2);
    ASSERT_TRUE(w.app.tools_panel.open);
    for (const std::filesystem::path& file : {one, two}) {
        apply_tools_action(w.app, tools::ToolsAction{tools::ToolsAction::Kind::OpenFile, file.string(), {}, 2});
        // The editor changes its file some frames after the action. Waiting for the path makes
        // sure that the checks below look at this file and not at the one before it.
        ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor && w.app.ws.review->editor->path == file; }));
        w.frames(2);
        EXPECT_FALSE(w.app.ws.review->editor_only) << file;
        EXPECT_TRUE(w.app.tools_panel.open) << file;
        EXPECT_NE(w.app.status.toast_text, std::optional<std::string>("Window too narrow for the tools panel"));
    }
}

// Whether the review editor's field, as the last frame left it, shows line
// `line` (1-based) of its `lines`.
bool editor_shows_line(std::size_t line, std::size_t lines) {
    // Goes through ImGui's own list of windows, since a text field of several lines scrolls in a
    // child window that has the field's label in its name. Windows no longer drawn stay in that
    // list, so the inactive ones are passed over.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (!window->Active || std::string_view(window->Name).find("##rev_editor") == std::string_view::npos) continue;
        const float row = window->ContentSize.y / static_cast<float>(lines);
        const float top = row * static_cast<float>(line - 1);
        return window->Scroll.y <= top && top + row <= window->Scroll.y + window->Size.y;
    }
    return false;
}

// A search hit opens its file at its line, on a page the click opened as on
// one already open, and the panes and the tools panel stay beside it.
TEST(FrameReview, SearchHitsOpenAtTheirLineBesideThePanes) {
    qov::test::TempDir repo;
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
    std::string text;
    // Long enough that neither of the lines asked for below is in view at the top of the file; an
    // editor that opened there would fail the check.
    for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(i) + "\n";
    const std::filesystem::path one = repo.write("one.txt", text), two = repo.write("two.txt", text);
    KeysWindow w(ImVec2(1400, 800));
    w.app.tab_settings.use_vertical_tabs = false;
    w.app.tools_panel.open = true;
    w.pane().cwd = repo.path();
    w.frames(2);
    // With no page yet, the first file tests a page opened by the click itself, and the second
    // file tests one that is already open.
    ASSERT_FALSE(w.app.ws.review);
    for (const auto& [file, line] : {std::pair{one, 200u}, std::pair{two, 150u}}) {
        SCOPED_TRACE(file.filename().string());
        apply_tools_action(w.app, tools::ToolsAction{tools::ToolsAction::Kind::OpenFile, file.string(), {}, line});
        // The page and its editor are both missing at first, so the condition asks for each of
        // them before it reads the path.
        ASSERT_TRUE(w.frames_until([&] {
            return w.app.ws.review && w.app.ws.review->editor && w.app.ws.review->editor->path == file;
        }));
        // The file being there does not mean that the field has been drawn and scrolled, so a few
        // more frames pass before its position is read.
        w.frames(3);
        EXPECT_TRUE(editor_shows_line(line, 300)) << "the editor is not at the hit's line";
        EXPECT_FALSE(w.app.ws.review->editor_only);
        EXPECT_TRUE(w.app.tools_panel.open);
    }
}

} // namespace
} // namespace qov::app

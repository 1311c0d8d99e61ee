// tests/app/pane/prompt_actions_test.cpp
#include "app/src/pane/prompt_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "app/src/agent/convo/store.hpp"
#include "app/src/pane/run_command.hpp"
#include "shell/src/grid.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

shell::Block block(std::uint64_t id, std::string command, std::string output) {
    shell::Block b;
    // Selection and interactive runs refer to a block by this id, not by its place in the list.
    b.id = id;
    b.command = std::move(command);
    b.output = std::move(output);
    shell::finish_block(b, 0);
    return b;
}

TEST(PromptText, PlaceholderSelection) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::size_t, std::size_t>> selection;
    };
    // A selection is a start and an end past the last character, counted in characters: in "deploy
    // {env}" the brace is at 7 and the end at 12, and "é" counts as one. It runs from the first
    // "{" to the first "}" after it, plus a second "}" that follows directly. So "{{count}}" is
    // taken whole, from 21 to 30, while "a {{b} c}" stops at 6.
    const Case cases[] = {
        {"deploy {env} to {region}", std::pair<std::size_t, std::size_t>{7, 12}},
        {"a } b {c", std::nullopt},
        {"no braces", std::nullopt},
        {"é {x}", std::pair<std::size_t, std::size_t>{2, 5}},
        {"git log --oneline -n {{count}}", std::pair<std::size_t, std::size_t>{21, 30}},
        {"a {{b} c}", std::pair<std::size_t, std::size_t>{2, 6}},
        {"{{{x}}", std::pair<std::size_t, std::size_t>{0, 6}},
        {"{{", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pane pane = app::new_pane(0);
        // Cleared first, so the check below shows that setting the text asks for the focus.
        pane.focus_prompt = false;
        set_prompt_text(pane, c.text);
        EXPECT_EQ(pane.prompt, c.text);
        EXPECT_TRUE(pane.focus_prompt);
        EXPECT_EQ(pane.pending_selection, c.selection);
    }
}

TEST(PromptText, FirstLineTruncated) {
    // The ellipsis counts towards the limit: 5 leaves four letters and the mark. Spaces are
    // trimmed before measuring, so " x " fits into 1, and a limit of 0 still gives the mark.
    EXPECT_EQ(first_line_truncated("hello world", 5), "hell…");
    EXPECT_EQ(first_line_truncated("hi\r\nthere", 10), "hi");
    EXPECT_EQ(first_line_truncated(" x ", 1), "x");
    EXPECT_EQ(first_line_truncated("éééé", 3), "éé…");
    EXPECT_EQ(first_line_truncated("abc", 0), "…");
}

TEST(PromptText, LoadEnvMergesByName) {
    Pane pane = app::new_pane(0);
    load_env_into_pane(pane, {{"A", "1"}, {"A", "2"}});
    EXPECT_EQ(pane.env, (std::vector<std::pair<std::string, std::string>>{{"A", "2"}}));
    // The notice counts the pairs handed in, here 2, although they share a name and the later
    // value replaces the earlier, leaving one variable.
    EXPECT_EQ(pane.notice->first, "2 variables loaded into session");
    load_env_into_pane(pane, {{"B", "x"}});
    EXPECT_EQ(pane.notice->first, "1 variable loaded into session");
    EXPECT_EQ(pane.env.size(), 2u);
}

TEST(PromptText, AttachLastFinishedOutput) {
    Pane pane = app::new_pane(0);
    attach_last_output(pane);
    // With no finished block the call does nothing, not even give a notice.
    EXPECT_FALSE(pane.notice);
    pane.blocks.push_back(block(1, "ls", "\x1b[31ma\x1b[0m"));
    // This block never goes through finish_block, so it counts as running and is passed over for
    // the older "ls", though it is the newest.
    shell::Block running;
    running.id = 2;
    running.command = "sleep 9";
    pane.blocks.push_back(running);
    pane.prompt = "why";
    attach_last_output(pane);
    // The command and its output without colour codes follow the typed text after a space.
    EXPECT_EQ(pane.prompt, "why ls\na");
    EXPECT_EQ(pane.notice->first, "Attached last command output as context");
}

TEST(PaneKeys, CopiesAndBookmarks) {
    Pane pane = app::new_pane(0);
    pane.blocks.push_back(block(1, "ls", "\x1b[1ma\x1b[0m"));
    pane.selected_block = 1;
    // Ctrl+C copies command and output, Shift narrows that to the command, and Shift with Alt to
    // the output. Ctrl+Alt+C without Shift copies nothing.
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .c = true}), "ls\na");
    EXPECT_EQ(pane.notice->first, "Block copied");
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .shift = true, .c = true}), "ls");
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .shift = true, .alt = true, .c = true}), "a");
    EXPECT_EQ(pane.notice->first, "Output copied");
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .alt = true, .c = true}), std::nullopt);

    handle_pane_keys(pane, {.ctrl = true, .b = true});
    EXPECT_EQ(pane.notice->first, "Bookmarked");
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .c = true, .b = true}), "ls\na");
    EXPECT_EQ(pane.notice->first, "Bookmark removed") << "copy and toggle together: the bookmark's notice";
    EXPECT_TRUE(pane.bookmarks.empty());

    // While the prompt has the focus the key is not taken as a copy of the block, even though one
    // is selected.
    pane.prompt_focused = true;
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .c = true}), std::nullopt);
    pane.prompt_focused = false;
    // An id that no block carries is treated as no selection.
    pane.selected_block = 99;
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .c = true}), std::nullopt);
}

TEST(PaneKeys, CtrlCInterruptsTheRunningCommand) {
    test::ScopedEnv env;
    env.set("SHELL", "/bin/bash");
    test::TempDir dir;
    Pane pane = app::new_pane(0);
    pane.cwd = dir.path();
    FrameContext ctx;
    // The shell prints with a builtin and then becomes sleep, so an interrupt
    // at any moment after "ready" ends the command with SIGINT.
    ASSERT_EQ(submit_prompt_command(pane, "printf ready; exec sleep 30", ctx), RunOutcome::Started);
    auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    // Output reaches the block through the pane's frames, so the loop has to run them while it
    // waits.
    while (pane.blocks[0].output.find("ready") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pane_run_loop(pane, ctx, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A finished, selected block gives Ctrl+C something it could copy, which shows that the
    // running command comes first. With Shift the key still copies.
    pane.blocks.push_back(block(5, "other", ""));
    pane.selected_block = 5;
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .c = true}), std::nullopt) << "interrupt, not copy";
    EXPECT_EQ(handle_pane_keys(pane, {.ctrl = true, .shift = true, .c = true}), "other");
    ASSERT_TRUE(test::pump_until_idle(pane, ctx));
    // 128 plus 2, the number of SIGINT, is how a shell reports a command ended by that signal.
    EXPECT_EQ(pane.blocks[0].exit_code, 130);
}

TEST(PaneDrop, PromptAgentAndHint) {
    Pane pane = app::new_pane(0);
    pane.prompt = "open";
    drop_into_pane(pane, "src/main.cpp", "/root");
    // The prompt gets the path as it was dropped, after a space; it is not resolved against the
    // root passed in.
    EXPECT_EQ(pane.prompt, "open src/main.cpp");
    EXPECT_EQ(pane.drop_hint->first, "main.cpp");
    drop_into_pane(pane, "two\nlines", "/root");
    EXPECT_EQ(pane.prompt, "open src/main.cpp") << "a control character refuses the name";
    EXPECT_EQ(pane.notice->first, kDropRefusedText);

    pane.agent = agent::session::new_agent_session(pane.cwd, std::nullopt, 0);
    // The path ends in a slash, so its last component is empty; the hint has to step back to
    // "dir".
    drop_into_pane(pane, "/tmp/dir/", "/root");
    EXPECT_EQ(pane.agent->input, "/tmp/dir/");
    EXPECT_TRUE(pane.agent->focus_input);
    EXPECT_EQ(pane.drop_hint->first, "dir");
    // These two bytes are UTF-8 for U+009B, a single character that terminals can read as the
    // start of a control sequence, like ESC and "[". A check for bytes below 0x20 would let it
    // through.
    drop_into_pane(pane, "esc\xc2\x9b[2J", "/root");
    EXPECT_EQ(pane.agent->input, "/tmp/dir/") << "nor a C1 control";

    EXPECT_EQ(resolve_drop_path("/abs/x", "/base"), "/abs/x");
    EXPECT_EQ(resolve_drop_path("rel/x", "/base"), "/base/rel/x");
}

std::string screen_of(shell::PtySession& session) {
    std::lock_guard lock(session.terminal->mutex);
    return shell::screen_text(session.terminal->terminal.grid);
}

// Repeats the check without running pane frames, so it suits conditions that come true on their
// own, such as a terminal's screen filling up.
bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + test::kCommandDeadline; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A program in the pane gets a dropped path as one bracketed paste, resolved
// against the explorer's root (not the pane's folder); a name holding a
// carriage return never reaches it.
TEST(PaneDrop, AProgramGetsThePathAsOnePasteAndNeverAControlCharacter) {
    Pane pane = app::new_pane(0);
    pane.cwd = "/somewhere/else";
    // The terminal's echo is off, so what shows up is cat's copy alone, with ESC printed as "^["
    // by -v. Without -icanon cat would get nothing, since the paste has no line end to complete a
    // line.
    Result<shell::PtySession> spawned =
        shell::spawn_pty_command("printf '\\033[?2004h'; stty -echo -icanon; echo ready; exec cat -v", "/", {.cols = 80, .rows = 5});
    ASSERT_TRUE(spawned.ok()) << spawned.error().detail;
    pane.blocks.emplace_back();
    pane.blocks.back().id = 7;
    // The process is really cat. The notice takes "less" from this command line, without its
    // folder and arguments, and the run finds the block through the id 7 they share.
    pane.blocks.back().command = "/usr/bin/less -R notes.txt";
    pane.interactive.emplace(InteractiveRun{.session = std::move(*spawned), .kind = shell::FullScreen{}, .block_id = 7});
    // Taken from the pane, as the session has been moved out of the spawn result.
    shell::PtySession& session = pane.interactive->session;
    ASSERT_TRUE(wait_until([&] { return screen_of(session).find("ready") != std::string::npos; })) << screen_of(session);

    // Dropped first, so if any of it got through it would be on the screen by the time the second
    // path has arrived.
    drop_into_pane(pane, "evil\rname.txt", "/project");
    EXPECT_EQ(pane.notice->first, kDropRefusedText);
    drop_into_pane(pane, "src/a b.txt", "/project");
    EXPECT_EQ(pane.notice->first, "Sent src/a b.txt to less") << "the program is named, not the agent";
    // The closing bracket is the last part of the paste, so once it shows the rest does too. The
    // whole is 34 characters as cat prints it, which fits the 80 columns and is not broken across
    // rows.
    EXPECT_TRUE(wait_until([&] { return screen_of(session).find("[201~") != std::string::npos; })) << screen_of(session);
    const std::string shown = screen_of(session);
    EXPECT_NE(shown.find("^[[200~/project/src/a b.txt^[[201~"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("evil"), std::string::npos) << shown;
}

TEST(PaneDrop, SendToPaneTargets) {
    Pane pane = app::new_pane(0);
    send_to_pane(pane, "fix it");
    EXPECT_EQ(pane.prompt, "fix it");
    EXPECT_EQ(pane.notice->first, "Review comments sent to the prompt");
    // With an agent in the pane the same call fills its input instead of the prompt.
    pane.agent = agent::session::new_agent_session(pane.cwd, std::nullopt, 0);
    send_to_pane(pane, "fix that");
    EXPECT_EQ(pane.agent->input, "fix that");
    EXPECT_EQ(pane.notice->first, "Review comments sent to the conversation");
}

TEST(PaneSlash, RequestsAndAgents) {
    Pane pane = app::new_pane(0);
    handle_pane_slash_command(pane, "/explorer");
    handle_pane_slash_command(pane, "/prompts");
    handle_pane_slash_command(pane, "/open-file");
    EXPECT_TRUE(pane.explorer_request && pane.prompts_request && pane.open_file_request);
    // Left over from an earlier use; opening the picker has to clear it.
    pane.picker_query = "x";
    handle_pane_slash_command(pane, "/conversations");
    EXPECT_TRUE(pane.picker_open);
    EXPECT_EQ(pane.picker_query, "");
    EXPECT_FALSE(pane.agent);

    // There is no agent yet, so the command creates one in the mode it names.
    handle_pane_slash_command(pane, "/orchestrate-cli");
    ASSERT_TRUE(pane.agent);
    EXPECT_EQ(agent::session::session_mode(*pane.agent), agent::turn::AgentMode::OrchestratorCli);
    pane.agent->busy = true;
    handle_pane_slash_command(pane, "/orchestrate-agent");
    EXPECT_EQ(agent::session::session_mode(*pane.agent), agent::turn::AgentMode::OrchestratorCli) << "a working agent stays";
    pane.agent->busy = false;
    handle_pane_slash_command(pane, "/orchestrate-agent");
    EXPECT_EQ(agent::session::session_mode(*pane.agent), agent::turn::AgentMode::OrchestratorAgent);
    // A command that names no panel and no mode ends in a plain agent, here in place of the idle
    // orchestrator.
    handle_pane_slash_command(pane, "/anything");
    EXPECT_EQ(agent::session::session_mode(*pane.agent), agent::turn::AgentMode::Normal);
}

std::vector<std::string> picker_texts(const Pane& pane) {
    std::vector<std::string> texts;
    for (const history::HistoryEntry& entry : pane.history_picker.entries) texts.push_back(entry.text);
    return texts;
}

// Every pane and tab reads the one history the frame carries; spawning fails
// in a missing folder, which still makes a block and so a history line (the
// start waited for, so the pane is free for the next).
TEST(PaneHistory, CommandsOfEveryPaneNewestFortyOldestFirst) {
    FrameContext ctx;
    Pane first = app::new_pane(0);
    first.cwd = "/nonexistent/qov-history";
    for (int i = 0; i < 100; ++i) run_command_in_pane(first, "cmd " + std::to_string(i), ctx, StartWait::ForFailure);
    // Neither the repeat of the newest command nor the blank one below adds an entry. The hundred
    // commands end at "cmd 99", so the newest forty begin at "cmd 60"; a kept repeat would push
    // that to "cmd 61".
    run_command_in_pane(first, "cmd 99", ctx, StartWait::ForFailure);
    run_command_in_pane(first, "  ", ctx, StartWait::ForFailure);

    Pane other = app::new_pane(1);
    // A stale selection, which opening the picker must clear.
    other.history_picker.selected = 7;
    open_pane_history_picker(other, ctx.history);
    EXPECT_TRUE(other.history_picker.open);
    EXPECT_EQ(other.history_picker.selected, std::nullopt) << "opens on the newest entry";
    const std::vector<std::string> texts = picker_texts(other);
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts.front(), "cmd 60");
    EXPECT_EQ(texts.back(), "cmd 99");
}

TEST(PaneHistory, KeptAcrossRestartsInItsFile) {
    // The picker lists saved prompts too: a conversation an earlier case of
    // this program saved in the shared data folder is not this case's.
    std::filesystem::remove_all(agent::convo::conversations_dir());
    // The list is also held in memory, so removing the files alone would leave the old
    // conversations in it.
    agent::convo::invalidate_conversation_list();
    test::TempDir dir;
    const std::filesystem::path file = dir / "data" / "command_history";
    // Left readable by others by an older version: the typed commands are the user's alone.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file).flush();
    // Set outright, because the mode a new file gets depends on the umask.
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    {
        FrameContext ctx;
        ctx.history = history::open_command_history(file);
        Pane pane = app::new_pane(0);
        pane.cwd = "/nonexistent/qov-history";
        run_command_in_pane(pane, "make test", ctx, StartWait::ForFailure);
        run_command_in_pane(pane, "printf 'a\nb'", ctx, StartWait::ForFailure);
    }
    // Written behind the window's back; a later window reads what is there.
    const auto written = [&] {
        std::ifstream in(file);
        // Two commands make two line ends although the second has a line break inside, so the file
        // must keep that break in another form.
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n') == 2;
    };
    auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (!written() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(written()) << "the commands never reached the file";
    // Using the history narrows the mode of a file that was already there, from 0644 to 0600.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
    FrameContext later;
    later.history = history::open_command_history(file);
    Pane pane = app::new_pane(7);
    deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    // Opening the history does not wait for the file to be read, so the picker is opened once both
    // commands have arrived.
    while (history::recent_commands(later.history, 10).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open_pane_history_picker(pane, later.history);
    const std::vector<std::string> texts = picker_texts(pane);
    // Counted from the end, where the newest entries are, so anything older that is listed ahead
    // of them does no harm.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "make test");
    EXPECT_EQ(texts.back(), "printf 'a\nb'");
    EXPECT_NE(pane.history_picker.entries.back().time, 0) << "a command keeps the time it ran";
}

} // namespace
} // namespace qov::pane

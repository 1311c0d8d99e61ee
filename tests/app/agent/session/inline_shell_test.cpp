// tests/app/agent/session/inline_shell_test.cpp
#include "app/src/agent/session/inline_shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/src/agent/convo/store.hpp"
#include "platform/src/text.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

using namespace std::chrono_literals;
using records::ChatItem;

// Polls like the frame does until `done` holds; false after 20 s.
// `repaints` counts the polls that asked for a frame.
template <class Done>
bool poll_until(AgentSession& session, Done done, int* saves = nullptr, int* repaints = nullptr) {
    // Each pass polls once before it tests `done`, so the poll that ends a command is already
    // counted in `saves` and `repaints` when the loop returns. The limit is on the steady clock,
    // so a change of the system time cannot shorten or stretch it.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        InlinePoll poll = poll_inline_shell(session);
        if (saves && poll.save) ++*saves;
        if (repaints && poll.repaint) ++*repaints;
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Searches from the back, so the newest card wins when a test has run several commands. The
// pointer refers into `session.items`: read what you need from it before another command adds an
// item.
const ChatItem::Shell* last_shell(const AgentSession& session) {
    for (auto item = session.items.rbegin(); item != session.items.rend(); ++item)
        if (auto* shell = std::get_if<ChatItem::Shell>(&item->value)) return shell;
    return nullptr;
}

class InlineShell : public ::testing::Test {
protected:
    InlineShell() {
        // `src` lets "cd src" succeed, and hello.txt gives `ls` a name to find.
        std::filesystem::create_directories(temp.path() / "src");
        std::ofstream(temp.path() / "hello.txt") << "hi\n";
        // A finished command saves the conversation: into this test's folder.
        convo::set_store_hooks({.data_dir = [this] { return temp.path() / "data"; }});
    }
    // The hook captured `this`, so it is taken out before the fixture and its folder are gone.
    ~InlineShell() override { convo::set_store_hooks({}); }
    // Runs the typed text to its end and returns its card.
    const ChatItem::Shell* run(std::string_view typed) {
        // The command only ends through polling: `shell_run` stays set until a poll sees the end.
        // The check is an EXPECT because this function returns a value, so after a timeout the
        // caller still gets the newest card, perhaps an unfinished one.
        run_inline_command(session, typed, temp.path());
        EXPECT_TRUE(poll_until(session, [&] { return !session.shell_run; }, &saves)) << typed;
        return last_shell(session);
    }

    test::TempDir temp;
    AgentSession session;
    // Adds up over the commands a test runs through `run`; a new fixture for the next test starts
    // it at 0.
    int saves = 0;
};

TEST_F(InlineShell, RunsWithoutItsBangsAndRecordsHistoryOnce) {
    const ChatItem::Shell* card = run("!!ls");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->command, "ls");
    EXPECT_NE(card->output.find("hello.txt"), std::string::npos);
    EXPECT_EQ(card->exit, 0);
    EXPECT_EQ(saves, 1);
    // The history skips a command equal to its latest entry: "!!ls" then "ls" leaves one. After
    // "true", "ls" is no longer the latest, so it is added again and the count is 3.
    run("ls");
    ASSERT_EQ(session.shell_history.size(), 1u);
    run("true");
    run("ls");
    EXPECT_EQ(session.shell_history.size(), 3u);

    // Bangs with nothing but blanks after them start no run and leave no card.
    const std::size_t items = session.items.size();
    run_inline_command(session, "!", temp.path());
    run_inline_command(session, "!   ", temp.path());
    EXPECT_EQ(session.items.size(), items);
    EXPECT_FALSE(session.shell_run);
}

TEST_F(InlineShell, SuccessfulCdBecomesThePendingChange) {
    // The change needs both a real `cd` and success: "cd nowhere-at-all" fails in the shell, and
    // "cdx" merely begins with the same letters.
    const std::pair<std::string_view, bool> cases[] = {
        {"cd src", true}, {"cd", true}, {"  cd src", true}, {"cd nowhere-at-all", false}, {"cdx", false},
    };
    for (const auto& [typed, sets] : cases) {
        // Cleared first, or the change left by an earlier case would make a failing `cd` look as
        // if it had set one.
        session.pending_cd.reset();
        run(typed);
        EXPECT_EQ(session.pending_cd.has_value(), sets) << typed;
        if (sets) EXPECT_EQ(*session.pending_cd, std::string(platform::trim_unicode(typed)));
    }
}

TEST_F(InlineShell, RunsInTheGivenDirectoryNotTheShownText) {
    run_inline_command(session, "pwd", temp.path());
    ASSERT_TRUE(poll_until(session, [&] { return !session.shell_run; }));
    // Only the folder's own name is looked for, so a temporary directory reached through a
    // symbolic link still passes.
    EXPECT_NE(last_shell(session)->output.find(temp.path().filename().string()), std::string::npos);
}

TEST_F(InlineShell, OutputStopsGrowingAtTheCap) {
    // 70,000 bytes at once, then more after a pause: the card keeps whole
    // chunks until it holds 64,000 bytes, and nothing after.
    const ChatItem::Shell* card = run("head -c 70000 /dev/zero | tr '\\0' a; sleep 0.5; echo END-MARK");
    ASSERT_NE(card, nullptr);
    EXPECT_GE(card->output.size(), kInlineOutputCap);
    // The pause makes the mark come well after the 70,000 bytes, when the card is already full.
    // The next check allows nothing but "a", so no cut-off note may be added to the output either.
    EXPECT_EQ(card->output.find("END-MARK"), std::string::npos);
    EXPECT_EQ(card->output.find_first_not_of("a"), std::string::npos);
}

TEST_F(InlineShell, SecondPlainCommandWhileOneRunsDoesNothing) {
    run_inline_command(session, "sleep 1", temp.path());
    // Counted once the first command's card is in, so an equal count afterwards means the second
    // command added none.
    const std::size_t items = session.items.size();
    run_inline_command(session, "ls", temp.path());
    EXPECT_EQ(session.items.size(), items);
    EXPECT_TRUE(poll_until(session, [&] { return !session.shell_run; }));
    EXPECT_EQ(last_shell(session)->command, "sleep 1");
}

TEST_F(InlineShell, SpawnFailureLeavesAFinishedCard) {
    // The working directory does not exist, so the start fails within the call itself: the card is
    // complete on return and no poll is needed.
    run_inline_command(session, "ls", temp.path() / "missing");
    const ChatItem::Shell* card = last_shell(session);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->output, kInlineSpawnFailure);
    EXPECT_EQ(card->exit, -1);
    EXPECT_FALSE(session.shell_run);
}

TEST_F(InlineShell, FullScreenEditorLeavesItsLastScreen) {
    if (!std::filesystem::exists("/usr/bin/vim.tiny")) GTEST_SKIP() << "vim-tiny is not installed";
    const auto bin = temp.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink("/usr/bin/vim.tiny", bin / "vim");
    std::ofstream(temp.path() / "notes.txt") << "first line of the notes\n";
    // The command starts with a PATH assignment, so the run must be recognised as full-screen with
    // `vim` further along the line.
    const std::string command = "PATH=" + bin.string() + ":$PATH vim -u NONE -N notes.txt";
    run_inline_command(session, command, temp.path());
    ASSERT_TRUE(session.interactive_run);
    EXPECT_EQ(session.interactive_run->kind, shell::InteractiveKind{shell::FullScreen{}});
    EXPECT_TRUE(session.items.empty());
    auto screen = [&] {
        // The grid is shared with the code that feeds it the program's output, so it is read under
        // the terminal's mutex.
        std::lock_guard lock(session.interactive_run->pty.terminal->mutex);
        return shell::screen_text(session.interactive_run->pty.terminal->terminal.grid);
    };
    int repaints = 0;
    ASSERT_TRUE(poll_until(
        session, [&] { return screen().find("first line of the notes") != std::string::npos; }, nullptr, &repaints));
    // A full-screen program's output wakes the window; the run asks for no
    // frame on a clock of its own, only for the one that shows its end.
    EXPECT_EQ(repaints, 0);
    shell::write_to_pty(session.interactive_run->pty, ":q!\r");
    // The same counter goes on from 0, so 1 afterwards means that just the closing poll asked for
    // a frame.
    ASSERT_TRUE(poll_until(session, [&] { return !session.interactive_run; }, &saves, &repaints));
    EXPECT_EQ(repaints, 1);
    const ChatItem::Shell* card = last_shell(session);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->command, command);
    EXPECT_EQ(card->exit, 0);
    EXPECT_NE(card->output.find("first line of the notes"), std::string::npos) << card->output;
    EXPECT_TRUE(session.focus_input);
    EXPECT_EQ(saves, 1);
}

} // namespace
} // namespace qov::agent::session

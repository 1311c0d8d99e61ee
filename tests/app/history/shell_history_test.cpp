// tests/app/history/shell_history_test.cpp
// History files written by real zsh and bash in a home of the test's own,
// loaded the way the program loads them at start-up: on a thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/src/history/completion.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::history {
namespace {

TEST(ShellHistoryFiles, RealZshAndBashHistoriesWithWideTextLoadOnAWorker) {
    test::TempDir home;
    const std::string h = "HOME='" + home.path().string() + "' ";
    // zsh metafies the em dash's and the CJK text's bytes; bash writes time
    // stamps before each line while HISTTIMEFORMAT is set.
    ASSERT_EQ(std::system((h + "zsh -fic 'HISTFILE=$HOME/.zsh_history; HISTSIZE=100; SAVEHIST=100; "
                               "setopt EXTENDED_HISTORY; print -s \"echo zsh —\"; print -s \"echo 日本語\"; "
                               "fc -W' </dev/null >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((h + "bash -c 'export HISTTIMEFORMAT=\"%F \"; HISTFILE=$HOME/.bash_history; "
                               "set -o history; history -s \"echo bash —\"; history -s \"echo 漢字\"; "
                               "history -w' >/dev/null 2>&1").c_str()), 0);
    // One line the shells did not write: a stray byte that is not UTF-8.
    {
        std::FILE* zsh = std::fopen((home / ".zsh_history").c_str(), "ab");
        ASSERT_TRUE(zsh);
        std::fputs(": 1:0;echo \xff broken\n", zsh);
        std::fclose(zsh);
    }
    EXPECT_TRUE(shell_history().empty()) << "nothing before the load";
    start_shell_history_load(home.path());
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         shell_history().empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shell_history(), (std::vector<std::string>{"echo 漢字", "echo bash —", "echo 日本語", "echo zsh —"}));
}

} // namespace
} // namespace qov::history

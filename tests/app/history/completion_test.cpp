// tests/app/history/completion_test.cpp
#include "app/src/history/completion.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::history {
namespace {

// Takes the lists by value so that they live until complete_input has returned, whatever braces or
// table row they came from.
std::optional<std::string> complete(std::string_view input, std::vector<std::string> candidates,
                                    std::vector<std::string> shell, const std::filesystem::path& cwd) {
    return complete_input(input, candidates, shell, cwd);
}

// Runs the three sources in their order of rank: a fitting candidate wins over the shell history,
// and paths are tried only when neither has an answer.
TEST(Completion, CandidatesThenShellHistoryThenPaths) {
    test::TempDir dir;
    // The names are chosen to compete: "s" fits both the folder src and the file setup.py, and
    // .git is there to test hidden entries.
    dir.write("src/main.rs", "");
    dir.write("setup.py", "");
    dir.write(".git/HEAD", "");
    std::filesystem::create_directories(dir / "build");
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> candidates, shell;
        std::optional<std::string> want;
    };
    // Candidates come oldest first, so for "git st" the last one, "git stash", wins. For a text of
    // several lines the last line is matched and the lines before it are kept in the answer. "cd
    // nowhere" is refused because the folder is missing and no entry begins with "n", but with "&&
    // make" behind it the target is not checked. "ls s" gives src/ although setup.py comes first
    // in the alphabet.
    const Case cases[] = {
        {"blank input", "   ", {"ls"}, {}, std::nullopt},
        {"newest candidate first", "git st", {"git status", "git stash"}, {}, "git stash"},
        {"equal candidate skipped", "ls", {"ls"}, {"ls -la"}, "ls -la"},
        {"case matters", "Git", {"git status"}, {}, std::nullopt},
        {"second line completed", "echo a\ngit st", {"git status"}, {}, "echo a\ngit status"},
        {"cd to an existing dir", "cd b", {"cd build"}, {}, "cd build"},
        {"cd to a missing dir falls to paths", "cd n", {"cd nowhere"}, {}, std::nullopt},
        {"cd chained is always offered", "cd n", {"cd nowhere && make"}, {}, "cd nowhere && make"},
        {"cd - and quoted", "cd ", {"cd -", "cd \"build/\""}, {}, "cd \"build/\""},
        {"directories first", "ls s", {}, {}, "ls src/"},
        {"cd only directories", "cd s", {}, {}, "cd src/"},
        {"file completed", "cat se", {}, {}, "cat setup.py"},
        {"inside a folder", "ls src/ma", {}, {}, "ls src/main.rs"},
        {"no hidden entries unless asked", "ls .g", {}, {}, "ls .git/"},
        {"hidden entries skipped", "ls g", {}, {}, std::nullopt},
        {"options are not paths", "grep -i", {}, {}, std::nullopt},
        {"quoted word gives nothing", "cat 'se", {}, {}, std::nullopt},
        {"trailing blank gives nothing", "ls ", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary folder is the working directory, so relative words such as "src/ma" and
        // the targets of cd are looked up there and not where the test runs.
        EXPECT_EQ(complete(c.input, c.candidates, c.shell, dir.path()), c.want);
    }
}

TEST(Completion, TypedPathsAgainstHome) {
    test::TempDir home;
    std::filesystem::create_directories(home / "Documents");
    const char* saved = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer be good after the setenv
    // below.
    const std::string old = saved ? saved : "";
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(resolve_typed_path("~", "/tmp"), home.path());
    EXPECT_EQ(resolve_typed_path("~/x", "/tmp"), home.path() / "x");
    EXPECT_EQ(resolve_typed_path("/etc", "/tmp"), "/etc");
    EXPECT_EQ(resolve_typed_path("a/b", "/tmp"), "/tmp/a/b");
    // The working directory is "/", so the match can come only from HOME. The answer keeps the "~"
    // as typed and does not spell out the folder.
    EXPECT_EQ(complete_path("/", "ls ~/Do", false), "ls ~/Documents/");
    // Documents exists in the test's home and Music does not; a remembered cd is offered only when
    // its target is there.
    EXPECT_TRUE(accept_history_candidate("cd ~/Documents", "/"));
    EXPECT_FALSE(accept_history_candidate("cd ~/Music", "/"));
    ::setenv("HOME", old.c_str(), 1);
}

TEST(Completion, PromptCompletionIsCachedForTheSameInput) {
    test::TempDir dir;
    std::vector<shell::Block> blocks(1);
    blocks[0].command = "make test";
    EXPECT_EQ(suggest_prompt_completion("make", blocks, dir.path()), "make test");
    // The input, the folder and the number of blocks all stay the same, so the changed command
    // goes unnoticed until the input differs, as "make i" does.
    blocks[0].command = "make install";
    EXPECT_EQ(suggest_prompt_completion("make", blocks, dir.path()), "make test") << "answered from the cache";
    EXPECT_EQ(suggest_prompt_completion("make i", blocks, dir.path()), "make install");
    EXPECT_EQ(suggest_prompt_completion("  ", blocks, dir.path()), std::nullopt);
}

// The prompt's path completion lists the folder on a worker: the first ask
// answers nothing and never waits for the disk; the answer comes once the
// listing is in.
TEST(Completion, PromptPathsAreListedOnAWorker) {
    test::TempDir dir;
    dir.write("report-2026.txt", "");
    const std::vector<shell::Block> none;
    // This first ask sets the listing going and returns at once without an answer.
    EXPECT_EQ(suggest_prompt_completion("cat rep", none, dir.path()), std::nullopt);
    // Waits for the worker, for at most 30 s, so a listing that never ends fails the test and does
    // not hang it.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         path_completion_pending() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The input is the same as in the first ask, so the empty answer given while the listing was
    // under way must not be served from the cache.
    EXPECT_EQ(suggest_prompt_completion("cat rep", none, dir.path()), "cat report-2026.txt");
    EXPECT_EQ(suggest_agent_completion("cat rep", {}, dir.path()), "cat report-2026.txt") << "one listing for both";
    // The agent's ask found the listing already there and started no second one.
    EXPECT_FALSE(path_completion_pending());
}

// An answer asked for before the shell history had loaded is asked again
// once it has.
TEST(Completion, TheCacheNoticesTheShellHistoryLoading) {
    // The loaded history belongs to the whole process, so once another test has loaded it the
    // state before loading cannot be had again.
    if (shell_history_loaded()) GTEST_SKIP() << "the history was loaded earlier in this process";
    test::TempDir home;
    home.write(".bash_history", "deploy --prod\n");
    test::TempDir dir;
    const std::vector<shell::Block> none;
    // Puts an empty answer for "deploy" in the cache; the same ask at the end must not get it
    // back.
    EXPECT_EQ(suggest_prompt_completion("deploy", none, dir.path()), std::nullopt);
    start_shell_history_load(home.path());
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !shell_history_loaded() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(suggest_prompt_completion("deploy", none, dir.path()), "deploy --prod");
}

TEST(ShellHistory, ZshThenBashNewestFirstWithoutDuplicates) {
    // For zsh, a stamp such as ": 1700000000:0;" is cut off and the command kept. A line that
    // starts alike but has no semicolon is a command itself and stays whole.
    const std::string zsh = ": 1700000000:0;git push\n: no semicolon\nls\n";
    // The stamp form means nothing in bash's file, so that line is kept as it is. Blanks and the
    // carriage return around "make" go, and the empty line is dropped.
    const std::string bash = "  make  \r\n: 1:0;kept whole\nls\n\n";
    // The zsh lines come first and bash's after them, and the whole is turned round. "ls" is in
    // both files and stays at its newest place, the front.
    EXPECT_EQ(parse_shell_history(zsh, bash),
              (std::vector<std::string>{"ls", ": 1:0;kept whole", "make", ": no semicolon", "git push"}));
    EXPECT_EQ(parse_shell_history("\xff\xfe broken\nfine\n", "ok\n"), (std::vector<std::string>{"ok", "fine"}))
        << "only the line that is not UTF-8 is dropped";
    // zsh writes the em dash's last byte 0x94 as 0x83 0xB4.
    EXPECT_EQ(parse_shell_history(": 1:0;echo \xE2\x80\x83\xB4\n", "#1700000000\necho 日本\n"),
              (std::vector<std::string>{"echo 日本", "echo —"}))
        << "metafied bytes restored; bash's time stamps skipped";
    std::string many;
    // One thousand more than the limit: "cmd 8999" down to "cmd 1000" are 8000 lines, so the
    // oldest are the ones given up.
    for (int i = 0; i < 9000; ++i) many += "cmd " + std::to_string(i) + "\n";
    const std::vector<std::string> kept = parse_shell_history("", many);
    ASSERT_EQ(kept.size(), kShellHistoryLines);
    EXPECT_EQ(kept.front(), "cmd 8999");
    EXPECT_EQ(kept.back(), "cmd 1000");
}

} // namespace
} // namespace qov::history

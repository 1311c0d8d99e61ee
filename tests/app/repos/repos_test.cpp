// tests/app/repos/repos_test.cpp
#include "app/src/repos/repos.hpp"

#include <algorithm>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/repos/repo_paths.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::repos {
namespace {
namespace fs = std::filesystem;
using test::git;
using test::make_repo;
using test::read_file;

class Repos : public test::ReposTest {
protected:
    // A stand-in `git` first on PATH that writes its arguments (one a line),
    // what its standard input is and GIT_TERMINAL_PROMPT into `log`.
    void record_git(const std::string& extra = "") {
        bin = temp / "bin";
        fs::create_directories(bin);
        log = temp / "git.log";
        const fs::path script = temp.write("bin/git",
                                           "#!/bin/sh\n"
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() + "'\n"
                                           "printf 'stdin=%s\\nprompt=%s\\ncwd=%s\\n' \"$(readlink /proc/self/fd/0)\" "
                                           "\"$GIT_TERMINAL_PROMPT\" \"$(pwd)\" >> '" + log.string() + "'\n" + extra);
        fs::permissions(script, fs::perms::owner_all);
        // The system folders stay on PATH because the script itself needs programs such as
        // readlink and sleep.
        env.set("PATH", bin.string() + ":/usr/bin:/bin");
    }
    // A line counts once its newline is read; text after the last newline is left out. The three
    // lines on standard input, prompt and folder follow directly after the arguments, so their
    // positions depend on how many arguments there were.
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        std::string text = read_file(log), line;
        for (char c : text) {
            if (c == '\n') lines.push_back(std::exchange(line, {}));
            else line += c;
        }
        return lines;
    }
    fs::path bin, log;
};

TEST_F(Repos, TopLevelOfASubFolderOutsideAndWithoutGit) {
    const fs::path repo = make_repo(temp / "repo");
    fs::create_directories(repo / "sub" / "deeper");
    EXPECT_EQ(find_git_toplevel(repo / "sub" / "deeper"), repo);
    EXPECT_EQ(find_git_toplevel(repo), repo);
    fs::create_directories(temp / "plain");
    // git looks for a repository in the parent folders too. The ceiling keeps it from going above
    // `temp`, so the result doesn't change when the temporary folder happens to lie inside a
    // checkout.
    env.set("GIT_CEILING_DIRECTORIES", temp.path().string());
    EXPECT_EQ(find_git_toplevel(temp / "plain"), std::nullopt);
    EXPECT_EQ(find_git_toplevel(temp / "missing"), std::nullopt);
    // The same repository was found a moment ago, so what fails now is starting git. The two
    // queries answer with nothing, while adding a worktree has to give a text that can be shown.
    env.set("PATH", (temp / "empty-bin").string());
    EXPECT_EQ(find_git_toplevel(repo), std::nullopt) << "git off PATH";
    EXPECT_TRUE(list_git_branches(repo).empty());
    EXPECT_FALSE(add_git_worktree(repo, "x", std::nullopt).error().empty());
}

TEST_F(Repos, BranchesComeInGitsOrder) {
    const fs::path repo = make_repo(temp / "repo");
    git(repo, {"branch", "zeta"});
    git(repo, {"branch", "Alpha"});
    git(repo, {"branch", "feature/x"});
    // Names sort by bytes and not by alphabet or age: "Alpha" comes first because capitals sort
    // before small letters, although "zeta" was made before it.
    const std::vector<std::string> expected = {"Alpha", "feature/x", "main", "zeta"};
    EXPECT_EQ(list_git_branches(repo), expected);
    EXPECT_TRUE(list_git_branches(temp / "nothing").empty());
}

TEST_F(Repos, AWorktreeIsAddedOnANewBranchAndARefusalCarriesGitsText) {
    const fs::path repo = make_repo(temp / "src" / "app");
    Result<fs::path, std::string> added = add_git_worktree(repo, "mesa-raven", std::nullopt);
    ASSERT_TRUE(added) << added.error();
    // A worktree goes under the configuration folder, by the repository's folder name and then its
    // own name, so nothing is written beside the repository.
    EXPECT_EQ(*added, config / "worktrees" / "app" / "mesa-raven");
    // In a linked worktree `.git` is a file that points to the repository, so the check asks
    // whether it exists and not whether it is a folder.
    EXPECT_TRUE(fs::exists(*added / ".git"));
    EXPECT_EQ(git(*added, {"rev-parse", "--abbrev-ref", "HEAD"}), "mesa-raven\n");
    // The worktree is its own top level; the repository it was made from does not show up here.
    EXPECT_EQ(find_git_toplevel(*added), *added);
    EXPECT_TRUE(is_worktree_path(*added));

    Result<fs::path, std::string> again = add_git_worktree(repo, "mesa-raven", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("already exists"), std::string::npos) << again.error();
    EXPECT_FALSE(again.error().ends_with('\n')) << "trimmed";
}

TEST_F(Repos, TheArgumentVectorsGitGets) {
    record_git();
    // What every git of the program gets first: nothing the repository names runs.
    const std::vector<std::string> safe = {"--no-pager", "--no-optional-locks", "-c", "core.fsmonitor=false",
                                           "-c", "core.hooksPath=/dev/null"};
    // Checks that the log begins with the six common arguments and removes them, so that the
    // positions below count from the command's own arguments. The removal is capped at the log's
    // size, so a short log is a recorded failure and not a read past the end.
    const auto callers = [&] {
        std::vector<std::string> all = logged();
        EXPECT_TRUE(all.size() >= safe.size() && std::equal(safe.begin(), safe.end(), all.begin()));
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(safe.size(), all.size())));
        return all;
    };
    // The stand-in succeeds without doing anything: the target is the result.
    EXPECT_EQ(add_git_worktree("/src/my app", "dune-hawk", std::nullopt).value(), config / "worktrees" / "my app" / "dune-hawk");
    const std::string target = (config / "worktrees" / "my app" / "dune-hawk").string();
    std::vector<std::string> args = callers();
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
              (std::vector<std::string>{"-C", "/src/my app", "worktree", "add", "-b", "dune-hawk", target}));
    // Seven arguments take positions 0 to 6, so the log's standard input line is at 7. Finding it
    // there also shows that no eighth argument was passed. A base takes position 7 and moves this
    // line to 8.
    EXPECT_EQ(args[7], "stdin=/dev/null");
    EXPECT_EQ(args[8], "prompt=0");

    (void)add_git_worktree("/src/my app", "dune-hawk", std::string("  "));
    EXPECT_EQ(callers()[7], "stdin=/dev/null") << "a blank base is left out";
    (void)add_git_worktree("/src/my app", "dune-hawk", std::string(" origin/main"));
    args = callers();
    EXPECT_EQ(args[7], " origin/main") << "the base goes last, untrimmed";
    EXPECT_EQ(args[8], "stdin=/dev/null");

    fs::create_directories(temp / "here");
    (void)find_git_toplevel(temp / "here");
    args = callers();
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 2), (std::vector<std::string>{"rev-parse", "--show-toplevel"}));
    // Two arguments, then standard input, the prompt and the folder put this line at 4. The query
    // starts git in the folder, whereas adding a worktree names the repository with -C.
    EXPECT_EQ(args[4], "cwd=" + (temp / "here").string());
    (void)list_git_branches(temp / "here");
    // callers() reads the log again each time, so both checks look at the same run.
    EXPECT_EQ(callers()[0], "branch");
    EXPECT_EQ(callers()[1], "--format=%(refname:short)");
}

TEST_F(Repos, AStandInThatFailsGivesItsTrimmedErrorOutput) {
    record_git("printf '  fatal: nope \\n\\n' >&2\nexit 128\n");
    Result<fs::path, std::string> added = add_git_worktree(temp / "r", "n", std::nullopt);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "fatal: nope");
    record_git("exit 1\n");
    added = add_git_worktree(temp / "r", "n", std::nullopt);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "") << "git may say nothing";
}

TEST_F(Repos, AQueryThatHangsIsGivenUpAfterTenSeconds) {
    record_git("sleep 60\n");
    // The folder has to exist, or the query could come back empty at once for that reason and not
    // because of the time limit.
    fs::create_directories(temp / "here");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(find_git_toplevel(temp / "here"), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(50)) << "the stand-in sleeps 60 s";
}

TEST_F(Repos, TheListFileAndBadContents) {
    EXPECT_TRUE(load_tracked_repos().empty()) << "no repos.json";
    fs::create_directories(config);
    const fs::path a = temp / "a";
    fs::create_directories(a);
    // In order: not an array, an element that isn't a string, no JSON at all, text after the
    // array, and an empty file. The existing folder `a` in two of them shows that one fault
    // discards the whole list instead of keeping the good entries.
    for (const std::string& bad : std::vector<std::string>{"{\"a\": 1}", "[\"" + a.string() + "\", 3]", "not json",
                                                           "[\"" + a.string() + "\"] x", ""}) {
        temp.write("appdata/qov/config/repos.json", bad);
        EXPECT_TRUE(load_tracked_repos().empty()) << bad;
    }
    // An entry whose folder does not exist is different: the file is valid, so that entry alone is
    // left out.
    temp.write("appdata/qov/config/repos.json", "[\"" + a.string() + "\", \"" + (temp / "gone").string() + "\"]");
    EXPECT_EQ(load_tracked_repos(), std::vector<fs::path>{a});
}

TEST_F(Repos, TrackingPutsTheTopLevelFirstOnceAndDropsWhatIsGone) {
    const fs::path repo = make_repo(temp / "repo");
    fs::create_directories(repo / "sub");
    const fs::path plain = temp / "plain";
    const fs::path gone = temp / "gone";
    fs::create_directories(plain);
    fs::create_directories(gone);
    env.set("GIT_CEILING_DIRECTORIES", temp.path().string());
    // Each call puts its folder at the front, so tracking `gone`, the repository and `plain` in
    // turn lists them the other way round. A folder outside git is tracked as itself.
    track_repo(gone);
    track_repo(repo / "sub");
    track_repo(plain);
    EXPECT_EQ(load_tracked_repos(), (std::vector<fs::path>{plain, repo, gone}));
    fs::remove(gone);
    // The path leads back to the top level, which is already listed: it moves to the front and is
    // not added twice.
    track_repo(repo / "sub" / "..");
    EXPECT_EQ(load_tracked_repos(), (std::vector<fs::path>{repo, plain}));
    // The file is read directly because loading leaves out missing folders anyway; this shows that
    // tracking took `gone` out of the file as well.
    EXPECT_EQ(read_file(config / "repos.json"), "[\n  \"" + repo.string() + "\",\n  \"" + plain.string() + "\"\n]");
}

TEST_F(Repos, APathThatIsNotUtf8IsNotTracked) {
    // The byte E9 followed by nothing is not valid UTF-8, and JSON text has to be. The folder is
    // passed over without a repos.json being made.
    const fs::path odd = temp / "caf\xe9";
    fs::create_directories(odd);
    env.set("GIT_CEILING_DIRECTORIES", temp.path().string());
    track_repo(odd);
    EXPECT_FALSE(fs::exists(config / "repos.json"));
}

TEST_F(Repos, TwoThreadsTrackingAtOnceLoseNothing) {
    env.set("GIT_CEILING_DIRECTORIES", temp.path().string());
    std::vector<fs::path> folders;
    for (int i = 0; i < 40; ++i) {
        folders.push_back(temp / ("f" + std::to_string(i)));
        fs::create_directories(folders.back());
    }
    // Tracking reads the list, changes it and writes it back. If two calls could overlap in that,
    // the later write would drop the other's entry. The threads take 20 folders each, and
    // `folders` itself is only read.
    auto track_half = [&](int parity) {
        for (int i = parity; i < 40; i += 2) track_repo(folders[static_cast<std::size_t>(i)]);
    };
    std::thread even(track_half, 0), odd(track_half, 1);
    even.join();
    odd.join();
    std::vector<fs::path> loaded = load_tracked_repos();
    // The order in the file depends on how the threads took turns, so both lists are sorted and
    // compared as sets.
    std::sort(loaded.begin(), loaded.end());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(loaded, folders);
}

TEST_F(Repos, TheFileIsWhatPythonsJsonDumpsWrites) {
    // Between them the names need escapes for quotes, backslash, tab and control characters, and
    // hold UTF-8 sequences of two, three and four bytes that stay as they are.
    std::vector<fs::path> repos = {temp / "plain", temp / "with \"quotes\" and \\ back", temp / "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
                                   temp / "tab\there", temp / "ctl\x01\x1f\x7f"};
    for (const fs::path& repo : repos) fs::create_directories(repo);
    env.set("GIT_CEILING_DIRECTORIES", temp.path().string());
    // Tracked from last to first, because each one goes to the front: the file then has the order
    // of `repos`.
    for (auto it = repos.rbegin(); it != repos.rend(); ++it) track_repo(*it);
    const fs::path list = temp.write("list.txt", "");
    {
        std::string lines;
        // A path can hold any byte but NUL, so NUL is what separates them. It also follows the
        // last path, which leaves an empty piece after the split that `[:-1]` drops.
        for (const fs::path& repo : repos) lines += repo.string() + '\0';
        temp.write("list.txt", lines);
    }
    const platform::CapturedRun python = test::run_or_fail(
        {"python3", "-c",
         "import json, sys\n"
         "items = open(sys.argv[1], 'rb').read().decode('utf-8').split('\\0')[:-1]\n"
         "sys.stdout.write(json.dumps(items, indent=2, ensure_ascii=False))\n",
         list.string()});
    // The comparison is byte for byte, so indentation, escapes and the lack of a final newline all
    // count.
    EXPECT_EQ(read_file(config / "repos.json"), python.out);
    EXPECT_EQ(repos_json_text({}), "[]");
    EXPECT_EQ(load_tracked_repos(), repos);
}

TEST_F(Repos, RepositoryFolderNamesAndDisplayTexts) {
    // "/" and ".." give no name to use for a folder, so "repo" stands in. A slash at the end is
    // ignored, and a byte that isn't valid UTF-8 becomes U+FFFD, the bytes EF BF BD, so the name
    // can be shown.
    EXPECT_EQ(repo_folder_name("/"), "repo");
    EXPECT_EQ(repo_folder_name("/src/app"), "app");
    EXPECT_EQ(repo_folder_name("/src/app/"), "app");
    EXPECT_EQ(repo_folder_name(".."), "repo");
    EXPECT_EQ(repo_folder_name("/src/caf\xe9"), "caf\xEF\xBF\xBD");

    env.set("HOME", "/home/dev");
    EXPECT_EQ(repo_tilde_path("/home/dev/src/app"), "~/src/app");
    EXPECT_EQ(repo_tilde_path("/home/devops/x"), "/home/devops/x") << "whole folder names only";
    EXPECT_EQ(repo_tilde_path("/home/dev"), "~");
    env.unset("HOME");
    // Both variables go, so that no home folder is known; the path then comes back unchanged.
    env.unset("USERPROFILE");
    EXPECT_EQ(repo_tilde_path("/home/dev/src"), "/home/dev/src");
}

TEST_F(Repos, WorktreePathsLieInTheWorktreesFolder) {
    EXPECT_EQ(worktrees_dir(), config / "worktrees");
    // None of these folders is made, so the answer comes from the path alone. Dots and a slash at
    // the end are evened out first, and whole folder names are compared: "worktrees2" begins with
    // the same letters but lies outside, while the worktrees folder itself counts as inside.
    EXPECT_TRUE(is_worktree_path(config / "worktrees" / "app" / "x"));
    EXPECT_TRUE(is_worktree_path(config / "worktrees/app/./x/"));
    EXPECT_TRUE(is_worktree_path(config / "worktrees"));
    EXPECT_FALSE(is_worktree_path(config / "worktrees2" / "x"));
    EXPECT_FALSE(is_worktree_path(config));
    EXPECT_FALSE(is_worktree_path("/elsewhere/worktrees/app"));
}

} // namespace
} // namespace qov::repos

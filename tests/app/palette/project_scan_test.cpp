/*
 * Checks how the palette gets its project files. walk_project_files lists a repository by git's
 * rules and any other folder by a breadth-first walk with its own skip list; both give sorted
 * paths relative to the folder. spawn_project_scan does this in the background and leaves a
 * receiver in the palette, which has to be polled for the result. The repository refresh uses the
 * same pattern, and in both a newer request replaces the receiver of the older one. The tests need
 * git on the PATH.
 */
#include "app/src/palette/project_scan.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/process.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::palette {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// Runs one git command in dir. The identity is passed with -c, ahead of the subcommand as git
// requires, so that commit works on a machine without a git configuration. An ASSERT that fails
// here leaves only this helper; the calling test is marked failed but runs on.
void git(const fs::path& dir, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.invalid"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdin_mode = platform::StdioMode::Null;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    ASSERT_TRUE(run) << run.error().detail;
    ASSERT_EQ(run->exit_code, 0) << run->err;
}

class ProjectScan : public test::TempDirTest {};

// Byte order puts '.' before 'Z', capitals before small letters, and the first UTF-8 byte of 'ü'
// after all of ASCII. A locale-aware sort would give another order.
TEST_F(ProjectScan, GitListsTrackedAndUntrackedButNotIgnoredByteSorted) {
    const fs::path repo = temp / "repo";
    temp.write("repo/src/main.cpp", "");
    temp.write("repo/Zeta.txt", "");
    temp.write("repo/ümlaut dir/naïve \"quoted\".txt", "");  // git would quote this without -z
    temp.write("repo/.gitignore", "ignored/\n*.log\n");
    temp.write("repo/ignored/x.txt", "");
    temp.write("repo/debug.log", "");
    git(repo, {"init", "-q"});
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "init"});
    temp.write("repo/new file.md", "");     // untracked, not ignored
    temp.write("repo/node_modules/kept.js", "");  // git's rules, not the walk's

    EXPECT_EQ(walk_project_files(repo), (Files{".gitignore", "Zeta.txt", "new file.md", "node_modules/kept.js",
                                               "src/main.cpp", "ümlaut dir/naïve \"quoted\".txt"}));
}

TEST_F(ProjectScan, GitFailureGivesNothing) {
    fs::create_directories(temp / "plain");
    // A failed git run gives nullopt rather than an empty list, which lets a caller tell "not a
    // repository" from "no files". Git also searches the parent folders, so the temporary folder
    // must not lie inside a repository.
    EXPECT_EQ(list_project_files_git(temp / "plain", {"ls-files", "-z"}), std::nullopt);
}

// A .git folder with only a config file is no repository to git, so the walk's own rules apply.
// They skip names at every depth, as lib/target shows, and for files as well as folders, as the
// file "build" shows.
TEST_F(ProjectScan, WalkSkipsDotAndBuildNamesAndFollowsNoLinks) {
    const fs::path root = temp / "tree";
    temp.write("tree/a.txt", "");
    temp.write("tree/.env", "");
    temp.write("tree/build", "");  // a file named like a skipped folder
    temp.write("tree/node_modules/x.js", "");
    temp.write("tree/.git/config", "");
    temp.write("tree/lib/target/t.o", "");
    temp.write("tree/lib/deep/b.txt", "");
    temp.write("tree/Library/c.txt", "");
    // Links are listed as entries but not entered. Following this one would list a.txt again as
    // lib/loop/a.txt and so on without end; the link "out" is listed although its target does not
    // exist.
    fs::create_directory_symlink(root, root / "lib/loop");  // a loop back to the top
    fs::create_directory_symlink(temp / "outside", root / "out");

    EXPECT_EQ(walk_project_files(root), (Files{"a.txt", "lib/deep/b.txt", "lib/loop", "out"}));
}

// The cut comes before the sort. Of the 6000 files, a list sorted first would keep all of "sub/"
// and lose names from "top", since 's' sorts before 't'. The test needs a limit from 3000 to 6000.
TEST_F(ProjectScan, WalkStopsAtTheLimitBreadthFirst) {
    const fs::path root = temp / "big";
    for (int i = 0; i < 3000; ++i) temp.write("big/top" + std::to_string(i), "");
    for (int i = 0; i < 3000; ++i) temp.write("big/sub/deep" + std::to_string(i), "");
    const Files files = walk_project_files(root);
    ASSERT_EQ(files.size(), kProjectFileLimit);
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("top"); }),
              3000);  // the top level is taken first
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
}

TEST_F(ProjectScan, OpeningThePaletteRefillsItAndTheNewestScanWins) {
    temp.write("one/a.txt", "");
    temp.write("two/b.txt", "");
    palette::PaletteState palette;
    palette.query = "old";
    palette.selected = 4;
    palette.project_files = {"stale"};

    spawn_project_scan(palette, temp / "one");
    // The second call drops the first scan's receiver, so a late result for "one" can no longer
    // reach the palette.
    spawn_project_scan(palette, temp / "two");
    EXPECT_TRUE(palette.open);
    EXPECT_TRUE(palette.focus_query);
    EXPECT_EQ(palette.query, "");
    EXPECT_EQ(palette.selected, 0u);
    EXPECT_TRUE(palette.project_files.empty());
    ASSERT_TRUE(palette.project_scan);

    // The scan runs in the background, so the result is polled for; the deadline turns a lost
    // message into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto result = palette.project_scan->try_recv();
    while (!result && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result = palette.project_scan->try_recv();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Files{"b.txt"});

    // Without a folder there is nothing to scan, and the receiver left by the earlier scan is
    // cleared too.
    spawn_project_scan(palette, std::nullopt);
    EXPECT_FALSE(palette.project_scan);
}

TEST(RepoRefresh, AddingARepositoryReplacesTheRunningRefresh) {
    RepoRefreshSlot slot;
    spawn_repo_refresh(slot, "/tmp", std::nullopt);
    ASSERT_TRUE(slot.repo_refresh);
    // Marks a refresh as still wanted. The request below starts one at once and clears the mark,
    // so the same wish does not start a second.
    slot.refresh_repos = true;
    request_repo_refresh(slot, "/tmp", fs::path("/tmp/repo"));
    EXPECT_FALSE(slot.refresh_repos);
    ASSERT_TRUE(slot.repo_refresh);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto result = slot.repo_refresh->try_recv();
    while (!result && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = slot.repo_refresh->try_recv();
    }
    EXPECT_TRUE(result);  // one message on the new receiver
    EXPECT_FALSE(slot.repo_refresh->try_recv());
}

} // namespace
} // namespace qov::palette

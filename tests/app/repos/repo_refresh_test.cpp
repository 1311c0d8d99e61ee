// tests/app/repos/repo_refresh_test.cpp
#include "app/src/repos/repo_refresh.hpp"

#include <gtest/gtest.h>

#include "app/src/repos/repos.hpp"
#include "app/src/tab_configs/store.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::repos {
namespace {
namespace fs = std::filesystem;
using test::make_repo;

class Refresh : public test::ReposTest {};

TEST_F(Refresh, GathersEverythingTheMenuLists) {
    const fs::path repo = make_repo(temp / "src" / "app");
    fs::create_directories(repo / "sub");
    // The second argument is the folder to track. It is a sub-folder here, yet the list has to
    // hold the repository's top level, and it has to hold it already in this same result.
    const RepoRefresh r = gather_repo_refresh(repo / "sub", temp / "src" / "app" / "sub");
    EXPECT_EQ(r.dir, repo / "sub");
    EXPECT_EQ(r.tab_configs.size(), 2u) << "first use wrote the built-ins";
    EXPECT_TRUE(r.config_errors.empty());
    EXPECT_EQ(r.tracked_repos, std::vector<fs::path>{repo}) << "tracked first, by its top level";
    EXPECT_EQ(r.git_top_level, repo);
    EXPECT_FALSE(r.is_generated_worktree);
    EXPECT_EQ(r.default_tab_config, std::nullopt);
    tab_configs::set_default_tab_config(r.tab_configs[0].path);
    // Nothing is tracked this time; the call is made again because a gathered result is a snapshot
    // and `r` keeps the empty default it was read with.
    EXPECT_EQ(gather_repo_refresh(repo, std::nullopt).default_tab_config, r.tab_configs[0].path);
}

TEST_F(Refresh, InsideAWorktreeOfOursThereIsNoRepositoryToTrack) {
    const fs::path repo = make_repo(temp / "app");
    Result<fs::path, std::string> worktree = add_git_worktree(repo, "dune-hawk", std::nullopt);
    ASSERT_TRUE(worktree) << worktree.error();
    const RepoRefresh r = gather_repo_refresh(*worktree, std::nullopt);
    // git does have a top level here, the worktree itself. It is held back so that a generated
    // worktree isn't offered as a repository to track, and the flag tells this apart from a folder
    // outside git.
    EXPECT_EQ(r.git_top_level, std::nullopt);
    EXPECT_TRUE(r.is_generated_worktree);
}

TEST_F(Refresh, TheThreadSendsOneMessage) {
    auto [sender, receiver] = platform::make_channel<RepoRefresh>();
    // The thread's function is called directly, so its message is in the channel when it returns
    // and try_recv needs no waiting.
    repo_refresh_thread(std::move(sender), temp.path(), std::nullopt);
    platform::RecvResult<RepoRefresh> got = receiver.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dir, temp.path());
    // Disconnected, not merely empty: there is no second message, and the sender was given up when
    // the function returned, so a receiver can tell that nothing more will come.
    EXPECT_EQ(receiver.try_recv().status, platform::RecvStatus::Disconnected);
}

} // namespace
} // namespace qov::repos

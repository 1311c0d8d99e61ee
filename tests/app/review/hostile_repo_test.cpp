// tests/app/review/hostile_repo_test.cpp
// A repository someone else prepared, opened the ways a user opens one: the
// palette's file list, the review page, the chips' git facts, the explorer's
// root. None runs a program its configuration or hooks name; a commit from
// the review runs the commit's own hooks and nothing else.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/palette/project_scan.hpp"
#include "app/src/project/project_languages.hpp"
#include "app/src/review/review_page.hpp"
#include "app/src/tools/project_files.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {
namespace fs = std::filesystem;

bool settle_jobs(ReviewPage& page) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        poll_review_jobs(page);
        if (!page.load_rx && !page.action_rx) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class HostileRepo : public test::ReposTest {
protected:
    void SetUp() override {
        test::ReposTest::SetUp();
        test::make_hostile_repo(repo, marker);
    }
    fs::path repo = temp / "proj";
    fs::path marker = temp / "ran";
};

TEST_F(HostileRepo, OpeningItRunsNothingItNames) {
    const std::vector<std::string> files = palette::walk_project_files(repo);
    EXPECT_NE(std::find(files.begin(), files.end(), "new.txt"), files.end());
    EXPECT_EQ(tools::repository_root(repo), repo);
    const project::ProjectLanguages languages = project::detect_project_languages(repo, std::nullopt, std::nullopt);
    ASSERT_TRUE(languages.git);
    EXPECT_EQ(languages.git->changes, 2u);

    ReviewPage page = new_review_page(repo, PageRoot::Repository);
    ASSERT_TRUE(settle_jobs(page));
    ASSERT_EQ(page.files.size(), 2u);
    // The diff is of the file as it is on disk, not as a clean filter or a
    // textconv would make it.
    const DiffFile& changed = page.files[0].path == "a.txt" ? page.files[0] : page.files[1];
    EXPECT_EQ(changed.path, "a.txt");
    EXPECT_EQ(changed.additions, 1u);
    EXPECT_EQ(changed.deletions, 1u);
    EXPECT_EQ(test::marker_lines(marker), std::vector<std::string>{});
}

TEST_F(HostileRepo, TheReviewsCommitRunsOnlyTheCommitsHooks) {
    ReviewPage page = new_review_page(repo, PageRoot::Repository);
    ASSERT_TRUE(settle_jobs(page));
    page.commit_message = "from the review";
    start_commit(page);
    ASSERT_TRUE(settle_jobs(page));
    EXPECT_FALSE(page.action_error) << *page.action_error;
    EXPECT_EQ(test::git(repo, {"log", "-1", "--format=%s"}), "from the review\n");
    const std::vector<std::string> ran = test::marker_lines(marker);
    EXPECT_NE(std::find(ran.begin(), ran.end(), "pre-commit"), ran.end());
    EXPECT_NE(std::find(ran.begin(), ran.end(), "post-commit"), ran.end());
    for (const std::string& role : test::hostile_config_roles())
        EXPECT_EQ(std::find(ran.begin(), ran.end(), role), ran.end()) << role;
    EXPECT_EQ(std::string(kCommitRunsHooks), "Runs this repository's commit hooks, as git commit does");
}

} // namespace
} // namespace qov::review

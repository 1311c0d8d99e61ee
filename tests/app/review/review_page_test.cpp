// tests/app/review/review_page_test.cpp
#include "app/src/review/review_page.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {
namespace fs = std::filesystem;
using test::git;

// Polls the page's jobs as the frame does until nothing is awaited.
bool settle(ReviewPage& page) {
    // The 30 second deadline turns a hung job into a false result, which the callers' ASSERT_TRUE
    // reports, instead of a test run that hangs. steady_clock is used because a change of the wall
    // clock does not move it.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        poll_review_jobs(page);
        // Both receivers must be empty after the same poll. The tests read page.files right after
        // an action settles and expect the new list, so a reload that follows an action has to be
        // over too.
        if (!page.load_rx && !page.action_rx) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Polls the page's jobs until `done` holds.
template <class Done>
bool poll_until(ReviewPage& page, Done done) {
    // Unlike settle, this may return while jobs still run, which is what tests of half-finished
    // states need. `done` is called after each poll, so it sees whatever that poll has just
    // applied.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        poll_review_jobs(page);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Gives each test a repository whose HEAD holds a.txt with the lines "one" and "two". Writing
// other text to a.txt is therefore an edit of a tracked file, while a new name is an untracked
// one.
class ReviewPageRepo : public test::ReposTest {
protected:
    fs::path repo() { return temp / "proj"; }
    void SetUp() override {
        test::ReposTest::SetUp();
        test::make_repo(repo());
        temp.write("proj/a.txt", "one\ntwo\n");
        git(repo(), {"add", "-A"});
        git(repo(), {"commit", "-q", "-m", "a"});
        // The page's own commits need an identity in this home.
        git(repo(), {"config", "user.name", "t"});
        git(repo(), {"config", "user.email", "t@example.invalid"});
    }
};

// Takes one page through load, discard, commit and discard of everything. Each step starts from
// the tree the step before left behind, so the order of the blocks matters.
TEST_F(ReviewPageRepo, LoadsCommitsAndDiscards) {
    temp.write("proj/a.txt", "one\n2\n");
    temp.write("proj/new.txt", "fresh\n");
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    EXPECT_TRUE(page.is_repo);
    // The page is already loading before the first poll, since new_review_page starts the load
    // itself. The results reach the page through poll_review_jobs, which settle calls.
    EXPECT_TRUE(page.loading);
    ASSERT_TRUE(settle(page));
    EXPECT_FALSE(page.loading);
    ASSERT_EQ(page.files.size(), 2u);
    EXPECT_EQ(page.branch, "main");
    EXPECT_TRUE(actions_enabled(page));

    // The untracked file has no copy in git: it goes to the trash.
    env.set("XDG_DATA_HOME", (temp / "data").string());
    // Index 1 is new.txt, because tracked edits are listed before untracked files. XDG_DATA_HOME
    // has to be set before this call, so that the trash folder lies under temp, where the checks
    // below look, and not in the real home.
    start_discard_file(page, 1);
    ASSERT_TRUE(settle(page));
    // The message after << is evaluated only when the check fails, so an empty action_error is not
    // dereferenced on success.
    EXPECT_FALSE(page.action_error) << *page.action_error;
    EXPECT_FALSE(fs::exists(repo() / "new.txt"));
    EXPECT_EQ(test::read_file(temp / "data/Trash/files/new.txt"), "fresh\n");
    // The test asks for no reload here: the shorter list shows that the finished action brought a
    // fresh one.
    ASSERT_EQ(page.files.size(), 1u);
    ASSERT_TRUE(page.trash_notice);
    EXPECT_EQ(page.trash_notice->text, "Moved new.txt to the trash");

    // The spaces around the text must not reach the commit: the log check below expects exactly
    // "tidy".
    page.commit_message = "  tidy  ";
    page.commit_box_open = true;
    start_commit(page);
    ASSERT_TRUE(settle(page));
    EXPECT_FALSE(page.action_error) << *page.action_error;
    EXPECT_FALSE(page.commit_box_open);
    EXPECT_TRUE(page.commit_message.empty());
    EXPECT_TRUE(page.files.empty());
    EXPECT_EQ(git(repo(), {"log", "-1", "--format=%s"}), "tidy\n");

    temp.write("proj/a.txt", "changed again\n");
    spawn_review_load(page);
    ASSERT_TRUE(settle(page));
    start_discard_all(page);
    ASSERT_TRUE(settle(page));
    EXPECT_TRUE(page.files.empty());
    // The restored text is that of the "tidy" commit made above, "one\n2\n", not the fixture's
    // first version "one\ntwo\n".
    EXPECT_EQ(test::read_file(repo() / "a.txt"), "one\n2\n");
}

// What a language server writes beside the listed files after the load
// (clangd's index) is not listed, so it is not committed.
// A git that writes its diff in two goes: `first.diff` at once, then, once
// the file `go` exists (or after `wait` seconds), `rest.diff`. Every other
// command goes to the real git.
fs::path slow_git(const fs::path& folder, const std::string& first, const std::string& rest, int wait) {
    std::string real = "git";
    // This search has to run before a test puts the script's folder at the front of PATH.
    // Otherwise the first git found could be the script, and its final exec would call itself
    // without end.
    for (std::string_view dirs = std::getenv("PATH"); !dirs.empty();) {
        const std::string_view dir = dirs.substr(0, dirs.find(':'));
        if (fs::exists(fs::path(dir) / "git")) {
            real = (fs::path(dir) / "git").string();
            break;
        }
        // Drops the entry and its colon; the min covers the last entry, which has no colon. With
        // "/a:/b" the first round removes 3 characters and leaves "/b", the second removes min(2,
        // 3) = 2 and the loop ends.
        dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
    }
    fs::create_directories(folder / "bin");
    // The stream is a temporary, so it is flushed and closed at the end of the statement. That
    // matters most for the script below, as a file still open for writing may not be executable.
    std::ofstream(folder / "first.diff") << first;
    std::ofstream(folder / "rest.diff") << rest;
    const fs::path script = folder / "bin" / "git";
    // The word "diff" is looked for among all arguments because git takes options such as -c
    // before its command. The wait sleeps 0.05 seconds per round, so `wait` * 20 rounds make
    // `wait` seconds: 60 gives 1200 rounds. The exec hands the real git's output and exit status
    // straight to the caller.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "is_diff=; for a in \"$@\"; do [ \"$a\" = diff ] && is_diff=1 && break; done\n"
                          << "if [ -n \"$is_diff\" ]; then\n"
                          << "  cat '" << (folder / "first.diff").string() << "'\n"
                          << "  n=0; while [ ! -e '" << (folder / "go").string() << "' ] && [ $n -lt " << wait * 20
                          << " ]; do sleep 0.05; n=$((n+1)); done\n"
                          << "  cat '" << (folder / "rest.diff").string() << "'\n"
                          << "  exit 0\n"
                          << "fi\n"
                          << "exec '" << real << "' \"$@\"\n";
    // A file made by ofstream has no execute permission, and a PATH lookup would pass over it and
    // find the real git.
    fs::permissions(script, fs::perms::owner_all);
    return folder / "bin";
}

std::string file_diff(const std::string& name) {
    return "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n@@ -1 +1 @@\n-old\n+new\n";
}

// The page shows the first cards while git is still writing the diff.
TEST_F(ReviewPageRepo, TheFirstCardsShowWhileTheDiffStillComes) {
    // The first part ends with b.txt's header line, which shows that a.txt is complete. b.txt has
    // no hunk yet, so just one card is expected until the rest arrives.
    const fs::path bin = slow_git(temp / "slow", file_diff("a.txt") + "diff --git a/b.txt b/b.txt\n",
                                  "--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-old\n+new\n", 60);
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    ASSERT_TRUE(poll_until(page, [&] { return !page.files.empty(); }));
    EXPECT_TRUE(page.loading) << "git has not finished";
    ASSERT_EQ(page.files.size(), 1u);
    EXPECT_EQ(page.files[0].path, "a.txt");
    // The branch name has to come with the first cards, not with the end of the load.
    EXPECT_EQ(page.branch, "main");

    // The script tests only that the file exists, so empty content is enough. Without it the
    // script would wait up to 60 seconds, longer than the 30 that settle allows.
    std::ofstream(temp / "slow" / "go") << "";
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(page.files.size(), 2u);
    EXPECT_EQ(page.files[1].path, "b.txt");
    EXPECT_EQ(page.files[1].additions, 1u);
}

// Once the files past the cap begin, git is stopped: the load ends without
// waiting for the rest of the diff.
TEST_F(ReviewPageRepo, ADiffPastTheCapStopsGit) {
    std::string first;
    // The <= makes one file more than the cap, f0.txt to f40.txt for a cap of 40, so the loader
    // meets the start of a file that no longer fits.
    for (std::size_t i = 0; i <= kMaxReviewFiles; ++i) first += file_diff("f" + std::to_string(i) + ".txt");
    // With no `go` file the script would wait 600 seconds, far past settle's 30, so the test
    // passes only if the load ends without waiting for git.
    const fs::path bin = slow_git(temp / "slow", first, "", 600);
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    ASSERT_TRUE(settle(page)) << "the load waited for git";
    ASSERT_EQ(page.files.size(), kMaxReviewFiles);
    EXPECT_EQ(page.files.back().path, "f39.txt");
}

TEST_F(ReviewPageRepo, ACommitTakesExactlyTheListedFiles) {
    temp.write("proj/a.txt", "one\n2\n");
    // A leading ":!" is git's pathspec syntax for leaving paths out. The commit has to treat this
    // name literally, or it would exclude a file instead of adding one.
    temp.write("proj/:!x", "odd name\n");
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(page.files.size(), 2u);
    // Must be written after the load has settled, so that the page's list does not contain it.
    temp.write("proj/.cache/clangd/index/a.idx", "index");
    page.commit_message = "two";
    start_commit(page);
    ASSERT_TRUE(settle(page));
    EXPECT_FALSE(page.action_error) << *page.action_error;
    // The empty --format drops the commit header and leaves just the names, sorted by byte, which
    // puts ':' before 'a'.
    EXPECT_EQ(git(repo(), {"show", "--name-only", "--format=", "HEAD"}), ":!x\na.txt\n");
    EXPECT_EQ(git(repo(), {"status", "--porcelain"}), "?? .cache/\n");
}

TEST_F(ReviewPageRepo, AFailingCommitKeepsTheBoxAndShowsGitsError) {
    temp.write("proj/a.txt", "x\n");
    temp.write("proj/.git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
    // git ignores a hook that is not executable, and the commit would then succeed.
    fs::permissions(repo() / ".git/hooks/pre-commit", fs::perms::owner_all);
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    ASSERT_TRUE(settle(page));
    page.commit_message = "m";
    page.commit_box_open = true;
    start_commit(page);
    // Checked before any poll, while the commit's receiver is still held by the page.
    EXPECT_FALSE(actions_enabled(page)) << "a second action waits for the running one";
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(page.action_error, "hook says no");
    EXPECT_TRUE(page.commit_box_open);
    EXPECT_EQ(page.commit_message, "m");
}

TEST_F(ReviewPageRepo, OnlyTheLatestLoadIsApplied) {
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    // This makes three loads with no poll between them. The first two may have looked at the tree
    // before late.txt existed; if the result of either replaced the third, the list would be
    // empty.
    spawn_review_load(page);
    temp.write("proj/late.txt", "l\n");
    spawn_review_load(page);
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(page.files.size(), 1u);
    EXPECT_EQ(page.files[0].path, "late.txt");
}

TEST_F(ReviewPageRepo, ChoosingABaseReloadsOnlyWhenItChanges) {
    git(repo(), {"branch", "Feature-X"});
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    ASSERT_TRUE(settle(page));
    // The checked-out branch, main, is not offered, and the entry for uncommitted changes comes
    // first. The mixed-case branch name lets the next two checks show that the filter ignores
    // case.
    EXPECT_EQ(change_candidates(page.branches, ""), (std::vector<std::string>{"Uncommitted changes", "Feature-X"}));
    EXPECT_EQ(change_candidates(page.branches, "feat"), std::vector<std::string>{"Feature-X"});
    EXPECT_EQ(change_candidates(page.branches, "UNCOMM"), std::vector<std::string>{"Uncommitted changes"});

    // Serves as a marker: the entry must survive choosing the base that is already active and be
    // cleared when the base really changes.
    page.collapsed.insert("a.txt");
    page.picker_open = true;
    choose_base(page, "Uncommitted changes");
    EXPECT_FALSE(page.picker_open);
    EXPECT_FALSE(page.load_rx) << "the active base does not reload";
    EXPECT_EQ(page.collapsed.size(), 1u);
    choose_base(page, "Feature-X");
    EXPECT_EQ(page.base, "Feature-X");
    EXPECT_TRUE(page.collapsed.empty());
    EXPECT_TRUE(page.load_rx);
    ASSERT_TRUE(settle(page));
    // Comparing with another branch leaves commit and discard switched off even after the load is
    // over.
    EXPECT_FALSE(actions_enabled(page));
}

// Deletions and both sides of a rename are committed with the listed files;
// "add" of a path that is gone used to fail the whole commit.
TEST_F(ReviewPageRepo, ACommitTakesDeletionsAndRenames) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> setup;  // git commands; "rm-file X" removes X from disk
        std::vector<std::string> gone;                // paths HEAD's tree must not hold afterwards
    };
    // Six lines, so that adding a seventh leaves the moved file similar enough for git to still
    // report a rename.
    const std::string body = "1\n2\n3\n4\n5\n6\n";
    const Case cases[] = {
        {"a staged deletion beside an edit", {{"rm", "-q", "del.txt"}, {"edit", "a.txt"}}, {"del.txt"}},
        {"a staged rename with a change", {{"mv", "old.txt", "new.txt"}, {"edit", "new.txt"}, {"add", "new.txt"}}, {"old.txt"}},
        {"an unstaged deletion", {{"rm-file", "del.txt"}}, {"del.txt"}},
    };
    temp.write("proj/del.txt", "d\n");
    temp.write("proj/old.txt", body);
    git(repo(), {"add", "-A"});
    git(repo(), {"commit", "-q", "-m", "more"});
    const std::string start = git(repo(), {"rev-parse", "HEAD"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output of rev-parse ends in a newline, which is cut off to get a usable commit name.
        // The hard reset undoes the commit of the case before, so each case starts from the same
        // tree.
        git(repo(), {"reset", "-q", "--hard", start.substr(0, start.size() - 1)});
        for (const std::vector<std::string>& step : c.setup) {
            // Removes the file from disk but not from git's index, which is what makes the
            // deletion unstaged.
            if (step[0] == "rm-file") fs::remove(repo() / step[1]);
            else if (step[0] == "edit") temp.write("proj/" + step[1], body + "7\n");
            else git(repo(), step);
        }
        ReviewPage page = new_review_page(repo(), PageRoot::Repository);
        ASSERT_TRUE(settle(page));
        ASSERT_FALSE(page.files.empty());
        page.commit_message = "m";
        start_commit(page);
        ASSERT_TRUE(settle(page));
        EXPECT_FALSE(page.action_error) << *page.action_error;
        EXPECT_EQ(git(repo(), {"status", "--porcelain"}), "");
        EXPECT_TRUE(page.files.empty());
        const std::string tree = git(repo(), {"ls-tree", "-r", "--name-only", "HEAD"});
        // The names are searched as plain substrings of the listing, so a new case needs names
        // that are not part of another file's path.
        for (const std::string& path : c.gone) EXPECT_EQ(tree.find(path), std::string::npos) << tree;
    }
}

// ↩ on a tracked file restores it at one click and keeps the edited text in
// the trash, so the notice's Undo brings the edit back.
TEST_F(ReviewPageRepo, DiscardingATrackedFileCanBeUndone) {
    env.set("XDG_DATA_HOME", (temp / "data").string());
    temp.write("proj/a.txt", "my edit\n");
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(page.files.size(), 1u);
    start_discard_file(page, 0);
    ASSERT_TRUE(settle(page));
    EXPECT_FALSE(page.action_error) << *page.action_error;
    EXPECT_EQ(test::read_file(repo() / "a.txt"), "one\ntwo\n");
    EXPECT_TRUE(page.files.empty());
    ASSERT_TRUE(page.trash_notice);
    EXPECT_EQ(page.trash_notice->text, "Moved the edited a.txt to the trash");
    ASSERT_TRUE(page.trash_notice->undo);

    undo_review_trash(page);
    ASSERT_TRUE(settle(page));
    EXPECT_FALSE(page.action_error) << *page.action_error;
    EXPECT_EQ(test::read_file(repo() / "a.txt"), "my edit\n");
    // Undo must also refresh the list: the restored edit differs from HEAD again, so a.txt is
    // back.
    ASSERT_EQ(page.files.size(), 1u);
    EXPECT_EQ(page.files[0].path, "a.txt");
}

// The editor keeps the text and says why, in readable words, when its save fails.
TEST_F(ReviewPageRepo, AFailedSaveSaysWhyAndKeepsTheText) {
    temp.write("proj/sub/b.txt", "x\n");
    ReviewPage page = new_review_page(repo(), PageRoot::Repository);
    open_review_file(page, repo() / "sub/b.txt", 1);
    // The file is opened by a job, so the editor appears only after some poll. The page's own load
    // may still be running at this point, which does not matter here.
    ASSERT_TRUE(poll_until(page, [&] { return page.editor.has_value(); }));
    // The whole folder goes, not just the file, so the save has no place to write to and ends with
    // the system's "No such file or directory".
    fs::remove_all(repo() / "sub");
    page.editor->text = "y\n";
    start_editor_save(page);
    ASSERT_TRUE(poll_until(page, [&] { return !page.editor->save_rx; }));
    EXPECT_EQ(page.editor->save_error, "✗ Couldn't save — No such file or directory");
    EXPECT_EQ(page.editor->text, "y\n");
    // A failed save must not count as saved, or the unsaved text could be taken for what is on
    // disk.
    EXPECT_TRUE(is_modified(*page.editor));
}

TEST(ReviewPage, OutsideARepositoryItNeverLoads) {
    test::TempDir dir;
    fs::create_directories(dir / "plain dir");
    ReviewPage page = new_review_page(dir / "plain dir", PageRoot::PlainFolder);
    EXPECT_FALSE(page.is_repo);
    EXPECT_EQ(page.project_name, "plain dir");
    EXPECT_FALSE(page.loading);
    EXPECT_FALSE(page.load_rx);
}

TEST(ReviewComments, BlankCommentsAreRefusedAndTheMessageIsExact) {
    ReviewPage page;
    // The code line carries leading spaces and an escape byte on purpose. In the message the
    // spaces and the byte are gone while the printable rest, "[31m", stays; 12 is the line number
    // shown after the path.
    page.comment_target = CommentTarget{"src/a.cpp", "    int x = 1;\x1b[31m", 0, 0, 12};
    page.comment_text = "   ";
    EXPECT_FALSE(add_review_comment(page));
    // A refused comment keeps its target, so the user can go on typing at the same place.
    EXPECT_TRUE(page.comment_target);
    page.comment_text = "why one?\nuse two";
    EXPECT_TRUE(add_review_comment(page));
    EXPECT_FALSE(page.comment_target);
    EXPECT_TRUE(page.comment_text.empty());
    // Pushed directly to put an escape byte into the path and a tab before the code; both must be
    // absent from the message too.
    page.comments.push_back({"b\x1b[2J.py", "\treturn", "ok", 3});
    EXPECT_EQ(review_agent_message(page.comments),
              "Please address the following code review comments. Run `git diff` to see the full context.\n\n"
              "- src/a.cpp:12 \xE2\x80\x94 why one?\nuse two\n"
              "    > int x = 1;[31m\n"
              "- b[2J.py:3 \xE2\x80\x94 ok\n"
              "    > return\n");
}

} // namespace
} // namespace qov::review

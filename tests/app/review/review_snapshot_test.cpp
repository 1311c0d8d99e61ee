// tests/app/review/review_snapshot_test.cpp
#include "app/src/review/review_snapshot.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/src/text.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {
namespace fs = std::filesystem;
using test::git;

// A whole diff text fed line by line, as the loader feeds git's output.
std::vector<DiffFile> parse_unified_diff(std::string_view text) {
    DiffParser parser;
    for (std::string_view line : platform::split_lines(text)) feed_diff_line(parser, line);
    // No header follows the last file to close it, so the end of the input has to be told to the
    // parser before `done` is read.
    finish_diff(parser);
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // list would be copied.
    return std::move(parser.done);
}

TEST(DiffParse, HunkHeadersNumberTheLines) {
    struct Case {
        const char* header;
        std::uint32_t first_new;  // 0: the header is ignored
    };
    // The first header is that of a new file and the second leaves out the line counts, which git
    // does when a count is 1. The last two are malformed: a start that is not a number, and no new
    // side at all.
    const Case cases[] = {{"@@ -0,0 +1,3 @@", 1}, {"@@ -5 +5 @@ ctx", 5}, {"@@ -x,1 +2 @@", 0}, {"@@ -1", 0}};
    for (const Case& c : cases) {
        const std::string text = std::string("diff --git a/f b/f\n--- a/f\n+++ b/f\n") + c.header + "\n+one\n two\n-old\n";
        const std::vector<DiffFile> files = parse_unified_diff(text);
        ASSERT_EQ(files.size(), 1u) << c.header;
        if (c.first_new == 0) {
            // A header that cannot be read costs the file its hunk, but the file itself stays in
            // the list.
            EXPECT_TRUE(files[0].hunks.empty()) << c.header;
            continue;
        }
        ASSERT_EQ(files[0].hunks.size(), 1u);
        const std::vector<DiffLine>& lines = files[0].hunks[0].lines;
        ASSERT_EQ(lines.size(), 3u);
        // Lines are numbered on the new side: with "+5" the added line is 5 and the context line
        // after it is 6.
        EXPECT_EQ(lines[0].line, c.first_new);
        EXPECT_EQ(lines[1].line, c.first_new + 1);
        EXPECT_EQ(lines[1].kind, DiffLineKind::Context);
        EXPECT_EQ(lines[2].kind, DiffLineKind::Removed);
    }
}

TEST(DiffParse, LineEndingsNotesAndTheLineCap) {
    // Only the carriage return right before the newline belongs to the line ending; the one inside
    // "b\rc" is content and stays. The backslash line is git's note about the file's end, so it
    // must not become a third line.
    std::string text = "diff --git a/f b/f\n@@ -1,2 +1,2 @@\n-a\r\n+b\rc\r\n\\ No newline at end of file\n";
    std::vector<DiffFile> files = parse_unified_diff(text);
    ASSERT_EQ(files[0].hunks[0].lines.size(), 2u);
    EXPECT_EQ(files[0].hunks[0].lines[0].text, "a");
    EXPECT_EQ(files[0].hunks[0].lines[1].text, "b\rc");

    text = "diff --git a/big b/big\n@@ -1,0 +1,450 @@\n";
    for (int i = 0; i < 450; ++i) text += "+x\n";
    text += "-y\n";
    files = parse_unified_diff(text);
    EXPECT_TRUE(files[0].truncated);
    // The cap limits the lines that are kept, not the totals: all 450 additions are counted, and
    // so is the removed line that comes after the cap was reached.
    EXPECT_EQ(files[0].hunks[0].lines.size(), kMaxFileLines);
    EXPECT_EQ(files[0].additions, 450u);
    EXPECT_EQ(files[0].deletions, 1u);

    // Past the cap further hunks are counted, not kept: no empty hunk would
    // make the card taller.
    text = "diff --git a/many b/many\n";
    for (int i = 0; i < 2000; ++i) text += "@@ -" + std::to_string(i + 1) + " +" + std::to_string(i + 1) + " @@\n+x\n";
    files = parse_unified_diff(text);
    // Each hunk here holds one line, so the number of kept hunks equals the line cap.
    EXPECT_EQ(files[0].hunks.size(), kMaxFileLines);
    EXPECT_TRUE(files[0].truncated);
    EXPECT_EQ(files[0].additions, 2000u);
}

TEST(DiffParse, HeaderPaths) {
    // The input is what follows "diff --git ". An unquoted path may itself contain " b/", so "a/p
    // b/q b/p b/q" has to be split where both halves name the same file, giving "p b/q". When no
    // split fits, as in a rename, the new name is taken. Quoted names use C escapes: \303\251 are
    // the octal bytes C3 A9, the letter é in UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"a/src/x.cpp b/src/x.cpp", "src/x.cpp"},
        {"a/p b/q b/p b/q", "p b/q"},
        {"a/old b/new", "new"},
        {"\"a/\\303\\251 t.txt\" \"b/\\303\\251 t.txt\"", "\xC3\xA9 t.txt"},
        {"a/plain \"b/tab\\there\"", "tab\there"},
        {"weird", "weird"},
    };
    // Text with neither prefix, such as "weird", comes back unchanged instead of giving an empty
    // path.
    for (const auto& [rest, path] : cases) EXPECT_EQ(diff_header_path(rest), path) << rest;
    EXPECT_EQ(unquote_git_path("\"q\\\"uote\\\\\""), "q\"uote\\");
    EXPECT_EQ(unquote_git_path("plain"), "plain");
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The fixture creates no repository by itself, because one scenario needs a repository without
// commits; each test or scenario sets up its own.
class ReviewRepo : public test::ReposTest {
public:
    // Public, not protected, because the scenario functions reach these members through a
    // ReviewRepo reference.
    fs::path repo() { return temp / "repo"; }
    void write(const std::string& rel, const std::string& bytes) {
        temp.write("repo/" + rel, bytes);
    }
    // git's own counts: path -> (added, removed), binary files left out.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> numstat(const std::vector<std::string>& revisions) {
        // With -z the paths are not quoted and each record ends in a NUL byte, so names with
        // spaces or accents can be compared as they are. -M pairs renames, so that they count
        // under the new name.
        std::vector<std::string> args = {"-c", "core.quotePath=false", "diff", "--numstat", "-z", "-M"};
        args.insert(args.end(), revisions.begin(), revisions.end());
        const std::string out = git(repo(), args);
        std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts;
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\0', at);
            const std::string entry = out.substr(at, end - at);
            at = end + 1;
            const std::size_t tab1 = entry.find('\t'), tab2 = entry.find('\t', tab1 + 1);
            std::string path = entry.substr(tab2 + 1);
            // A normal record is "added\tremoved\tpath". For a rename the path is empty and two
            // more fields follow, as in "1\t1\t", "old name.txt", "new name.txt"; the first is
            // skipped and the second becomes the key.
            if (path.empty()) {  // a rename: the old path, then the new one
                at = out.find('\0', at) + 1;
                end = out.find('\0', at);
                path = out.substr(at, end - at);
                at = end + 1;
            }
            // git prints "-" for both counts of a binary file. The test comes after the rename's
            // extra fields are consumed, so `at` already stands at the next record when this one
            // is skipped.
            if (entry[0] == '-') continue;
            // For "12\t3\tf" the tabs are at 2 and 4, so the second number has 4 - 2 - 1 = 1
            // character.
            counts[path] = {std::stoull(entry.substr(0, tab1)), std::stoull(entry.substr(tab1 + 1, tab2 - tab1 - 1))};
        }
        return counts;
    }
    std::vector<std::string> porcelain_untracked() {
        std::vector<std::string> paths;
        // -uall names each file inside an untracked folder; by default git would print the folder
        // alone.
        const std::string out = git(repo(), {"status", "--porcelain", "-z", "-uall"});
        for (const std::string& p : untracked_paths(out)) paths.push_back(p);
        return paths;
    }
};

// Every scenario is compared with git's own counts, so the parser's paths and
// totals must match what git reports.
TEST_F(ReviewRepo, SnapshotsAgreeWithGit) {
    struct Scenario {
        const char* name;
        std::function<void(ReviewRepo&)> setup;
        std::vector<std::string> expect_paths;  // tracked then untracked, in order
        std::optional<std::string> base;
    };
    auto committed = [](ReviewRepo& t) {
        test::make_repo(t.repo());
        t.write("keep.txt", "one\ntwo\nthree\n");
        // The length is given because the bytes contain NULs, at which a plain C string would end.
        // Those NULs are also what makes git treat the file as binary.
        t.write("img.bin", std::string("\x89PNG\0\0\0", 7));
        t.write("old name.txt", "alpha\nbeta\ngamma\ndelta\n");
        t.write("crlf.txt", "a\r\nb\r\n");
        git(t.repo(), {"add", "-A"});
        git(t.repo(), {"commit", "-q", "-m", "files"});
    };
    const std::vector<Scenario> scenarios = {
        {"edits, binary, rename, CRLF, quoted names",
         [&](ReviewRepo& t) {
             committed(t);
             t.write("keep.txt", "one\n2\nthree\nfour\n");
             // The file differs from HEAD but is still binary, and the expected paths below leave
             // it out.
             t.write("img.bin", std::string("\x89PNG\0\1\0", 7));
             t.write("crlf.txt", "a\r\nB\r\n");
             git(t.repo(), {"mv", "old name.txt", "new name.txt"});
             // Three of the four lines stay the same, so git still sees a rename and the file is
             // expected once, under its new name.
             t.write("new name.txt", "alpha\nbeta\ngamma\nDELTA\n");
             t.write("p b/q", "spaced\n");
             t.write("\xC3\xA9t\xC3\xA9.txt", "accent\n");
             git(t.repo(), {"add", "p b/q", "\xC3\xA9t\xC3\xA9.txt"});
             // Written after the `git add`, so it stays untracked and is expected last, behind the
             // tracked files in git's byte order.
             t.write("new \xC3\xA9 file.txt", "u1\nu2");
         },
         {"crlf.txt", "keep.txt", "new name.txt", "p b/q", "\xC3\xA9t\xC3\xA9.txt", "new \xC3\xA9 file.txt"}},
        {"diff.noprefix and an external diff are ignored",
         [&](ReviewRepo& t) {
             committed(t);
             // These settings would drop or change the a/ and b/ prefixes the parser reads, and
             // the external command `false` would print no diff at all. The snapshot must come out
             // as if none of them were set.
             git(t.repo(), {"config", "diff.noprefix", "true"});
             git(t.repo(), {"config", "diff.mnemonicPrefix", "true"});
             git(t.repo(), {"config", "diff.external", "false"});
             t.write("keep.txt", "changed\n");
         },
         {"keep.txt"}},
        {"no commits yet",
         [&](ReviewRepo& t) {
             fs::create_directories(t.repo());
             // Without a commit there is no HEAD to compare with, yet the staged file must be
             // listed as a tracked change.
             git(t.repo(), {"init", "-q"});
             t.write("staged.txt", "s\n");
             git(t.repo(), {"add", "staged.txt"});
             t.write("loose.txt", "l\n");
         },
         {"staged.txt", "loose.txt"}},
        {"untracked at the caps",
         [&](ReviewRepo& t) {
             test::make_repo(t.repo());
             // With its newline this file has exactly kMaxUntrackedBytes bytes, the largest size
             // still listed; the next one is a byte over and is left out.
             t.write("at_cap.txt", std::string(kMaxUntrackedBytes - 1, 'x') + "\n");
             t.write("over_cap.txt", std::string(kMaxUntrackedBytes + 1, 'x'));
             std::string nul_early(5000, 'y');
             // Index 4095 is the last of the first 4096 bytes, where a NUL marks the file as
             // binary. The file below has its NUL one byte later, at 4096, and is listed as text.
             nul_early[4095] = '\0';
             t.write("nul_4095.txt", nul_early);
             std::string nul_late(5000, 'y');
             nul_late[4096] = '\0';
             t.write("nul_4096.txt", nul_late);
             // Following this link would read zeros without end, so the loader has to take the
             // link itself.
             fs::create_symlink("/dev/zero", t.repo() / "zero_link");
             // Opening a fifo for reading blocks until a writer comes, so a loader that tried it
             // would hang the test.
             ASSERT_EQ(::mkfifo((t.repo() / "fifo").c_str(), 0600), 0);
             const int fd = ::open((t.repo() / "sparse.bin").c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             // Gives the file a size of 4 GiB without writing data, so it takes almost no disk
             // space. It must be turned away without being read whole.
             ASSERT_EQ(::ftruncate(fd, 4LL << 30), 0);
             ::close(fd);
         },
         {"at_cap.txt", "nul_4096.txt", "zero_link"}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Each scenario builds its repository from nothing, so the files and git settings of the
        // one before cannot leak in.
        fs::remove_all(repo());
        s.setup(*this);
        const ReviewSnapshot snap = load_review_snapshot(repo(), s.base);
        std::vector<std::string> paths;
        for (const DiffFile& f : snap.files) paths.push_back(f.path);
        EXPECT_EQ(paths, s.expect_paths);
        // No branch ref exists before the first commit, and HEAD cannot be resolved then. The
        // counts come from the index in that case, where --cached lists staged files as additions.
        const bool has_head = !git(repo(), {"for-each-ref", "refs/heads"}).empty();
        auto counts = numstat({has_head ? "HEAD" : "--cached"});
        std::set<std::string> untracked;
        for (const std::string& p : porcelain_untracked()) untracked.insert(p);
        for (const DiffFile& f : snap.files) {
            // git's numstat does not cover untracked files, so for these the check is that git
            // status reports them too.
            if (f.untracked) {
                EXPECT_TRUE(untracked.contains(f.path)) << f.path;
                continue;
            }
            // Must come before the lookups below, since operator[] would quietly insert zero
            // counts for an unknown path.
            ASSERT_TRUE(counts.contains(f.path)) << f.path;
            EXPECT_EQ(f.additions, counts[f.path].first) << f.path;
            EXPECT_EQ(f.deletions, counts[f.path].second) << f.path;
        }
    }
}

TEST_F(ReviewRepo, UntrackedFilesAreNumberedAndLinksShowTheirTarget) {
    test::make_repo(repo());
    write("two.txt", "first\r\nsecond");
    fs::create_symlink("/dev/zero", repo() / "zero_link");
    const ReviewSnapshot snap = load_review_snapshot(repo(), std::nullopt);
    ASSERT_EQ(snap.files.size(), 2u);
    const DiffFile& two = snap.files[0];
    EXPECT_TRUE(two.untracked);
    // "second" has no newline at its end and still counts as a line.
    EXPECT_EQ(two.additions, 2u);
    ASSERT_EQ(two.hunks.size(), 1u);
    EXPECT_EQ(two.hunks[0].lines[0].text, "first");
    EXPECT_EQ(two.hunks[0].lines[1].line, 2u);
    // A link is shown as one line holding its target, not the content behind it.
    EXPECT_EQ(snap.files[1].hunks[0].lines[0].text, "/dev/zero");
    EXPECT_EQ(snap.branch, "main");
}

bool has_colour(const DiffLine& line, std::uint32_t colour) {
    return std::any_of(line.runs.begin(), line.runs.end(), [&](const syntax::StyledRun& r) { return r.style.colour == colour; });
}

// The loader highlights both sides of a hunk by the file's extension: a
// removed line that closes a comment is read as the comment's end.
TEST_F(ReviewRepo, DiffLinesAreHighlightedByTheirSide) {
    constexpr std::uint32_t kComment = 0x7e705a, kKeyword = 0xa89bb9;  // mocha base03, base0E
    test::make_repo(repo());
    write("a.cpp", "/* note\nold */\nint x = 1;\n");
    write("notes.txt", "int x = 1;\n");
    git(repo(), {"add", "-A"});
    git(repo(), {"commit", "-qm", "c"});
    write("a.cpp", "/* note\nnew */\nint x = 2;\n");
    write("notes.txt", "int x = 2;\n");
    const ReviewSnapshot snap = load_review_snapshot(repo(), std::nullopt);
    ASSERT_EQ(snap.files.size(), 2u);
    const std::vector<DiffLine>& lines = snap.files[0].hunks.at(0).lines;
    ASSERT_EQ(lines.size(), 5u);  // the opening line, then both sides of the rest
    for (const DiffLine& line : lines) {
        SCOPED_TRACE(line.text);
        const bool in_comment = line.text.find("*") != std::string::npos || line.text == "old */" || line.text == "new */";
        if (in_comment) EXPECT_TRUE(has_colour(line, kComment));
        if (line.text.starts_with("int")) EXPECT_TRUE(has_colour(line, kKeyword));
    }
    // A .txt file has no highlighting, so its lines carry no runs although the text is the same as
    // in a.cpp.
    for (const DiffLine& line : snap.files[1].hunks.at(0).lines) EXPECT_TRUE(line.runs.empty());
}

TEST_F(ReviewRepo, BranchesBaseAndDetachedHead) {
    test::make_repo(repo());
    write("f.txt", "base\n");
    git(repo(), {"add", "-A"});
    git(repo(), {"commit", "-q", "-m", "f"});
    git(repo(), {"checkout", "-q", "-b", "topic"});
    write("f.txt", "base\ntopic\n");
    git(repo(), {"commit", "-q", "-am", "topic"});
    write("loose.txt", "untracked\n");

    ReviewSnapshot snap = load_review_snapshot(repo(), std::string("main"));
    EXPECT_EQ(snap.branch, "topic");
    // The branch that is checked out is not offered as a base for itself.
    EXPECT_EQ(snap.branches, std::vector<std::string>{"main"});
    ASSERT_EQ(snap.files.size(), 1u) << "a base lists no untracked files";
    EXPECT_EQ(snap.files[0].path, "f.txt");
    EXPECT_EQ(snap.files[0].additions, 1u);

    // An unknown base gives an empty list and does not throw.
    EXPECT_TRUE(load_review_snapshot(repo(), std::string("gone")).files.empty());

    git(repo(), {"checkout", "-q", "--detach", "HEAD"});
    snap = load_review_snapshot(repo(), std::nullopt);
    // With a detached HEAD there is no branch name, so the short commit hash takes its place. No
    // branch is the current one then, so both main and topic are offered below.
    EXPECT_EQ(snap.branch, trimmed(git(repo(), {"rev-parse", "--short", "HEAD"})));
    EXPECT_EQ(snap.branches.size(), 2u);
}

TEST_F(ReviewRepo, ManyFilesStopAtForty) {
    test::make_repo(repo());
    // Nothing is committed or staged here, so the cap is shown to hold for untracked files as well
    // as for the diff.
    for (int i = 0; i < 45; ++i) write("f" + std::to_string(100 + i) + ".txt", "x\n");
    EXPECT_EQ(load_review_snapshot(repo(), std::nullopt).files.size(), kMaxReviewFiles);
}

} // namespace
} // namespace qov::review

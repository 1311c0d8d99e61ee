// tests/app/block_view/links_test.cpp
#include "app/src/block_view/links.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::block_view {
namespace {

namespace fs = std::filesystem;

// A project folder and a home folder made by the test.
class Links : public test::TempDirTest {
protected:
    // Cases that expect a path link need that path on disk, because detection is checked against
    // real files and folders. The quoted name with a space and the folder called "(x)" are made
    // here for the quoting and parentheses cases. A path such as src/gone must stay absent.
    void SetUp() override {
        temp.write("proj/src/main.rs", "fn main() {}\n");
        temp.write("proj/My Folder/notes.txt", "notes\n");
        temp.write("proj/plain.txt", "x\n");
        temp.write("proj/(x)/y", "y\n");
        fs::create_directories(temp / "proj/sub");
        temp.write("home/dotfile", "h\n");
        // HOME points into the temporary tree, so "~/dotfile" means home/dotfile there and not
        // something in the account running the test. USERPROFILE is cleared as well, because it is
        // the second place the home folder can come from.
        env.set("HOME", (temp / "home").string());
        env.unset("USERPROFILE");
    }
    // The tests pass this directory explicitly as the base for relative paths. The process's own
    // working directory is never changed.
    std::string cwd() const { return (temp / "proj").string(); }
    test::ScopedEnv env;
};

// A link written as its text in the line, with "#" after a directory and a
// leading "@" for a web address, so each case reads as one string.
std::vector<std::string> shown(std::string_view line, const std::vector<DetectedLink>& links) {
    std::vector<std::string> out;
    for (const DetectedLink& link : links) {
        std::string text(line.substr(link.start, link.end - link.start));
        out.push_back((link.is_url ? "@" : "") + text + (link.is_dir ? "#" : ""));
    }
    return out;
}

// The listing flag picks between the two kinds of text. The expected links stand in line order,
// and an empty list means the whole line stays plain.
struct LinkCase {
    const char* name;
    std::string_view line;
    bool listing;
    std::vector<std::string> links;
};

TEST_F(Links, DetectsExistingPathsAndWebAddresses) {
    // Many cases come in pairs that differ in one thing. "plain.txt sub" gives nothing as output
    // but two links as a listing. "src/main.rs: error" loses its colon and links, while
    // "src/main.rs:12: error" does not. "(src/main.rs)" gives nothing because the opening bracket
    // stays in the token, yet "(x)/y" links because a folder of that name exists.
    const LinkCase cases[] = {
        {"trailing full stop stays plain", "see src/main.rs.", false, {"src/main.rs"}},
        {"quoted name with a space, quotes included", "open 'My Folder/notes.txt' now", false,
         {"'My Folder/notes.txt'"}},
        {"double quotes too", "\"My Folder/notes.txt\",", false, {"\"My Folder/notes.txt\""}},
        {"a missing quoted path is skipped whole", "'My Folder/gone src/main.rs' src/main.rs", false,
         {"src/main.rs"}},
        {"an unclosed quote starts a plain token", "'src/main.rs", false, {"src/main.rs"}},
        {"a quote inside a word is an apostrophe", "don't src/main.rs", false, {"src/main.rs"}},
        {"bare names only in listings", "plain.txt sub", false, {}},
        {"listing mode links bare names", "plain.txt  sub  missing", true, {"plain.txt", "sub#"}},
        {"line suffix names no file", "src/main.rs:12: error", false, {}},
        {"line and column too", "src/main.rs:12:5", false, {}},
        {"a colon alone is cut", "src/main.rs: error", false, {"src/main.rs"}},
        {"parentheses: the opening one stays", "(src/main.rs)", false, {}},
        {"a folder whose name has parentheses", "(x)/y", false, {"(x)/y"}},
        {"full stops alone give nothing", "... . ..", true, {}},
        {"parent folder", "cd ../ now", false, {"../#"}},
        {"home alone only in listings", "~", false, {}},
        {"home in a listing", "~", true, {"~#"}},
        {"home-relative anywhere", "cat ~/dotfile ~/missing", false, {"~/dotfile"}},
        {"web address", "see https://example.com/a?b=1.", false, {"@https://example.com/a?b=1"}},
        {"web address in parentheses", "(http://example.com/x)", false, {"@http://example.com/x"}},
        {"balanced parentheses stay", "https://en.wikipedia.org/wiki/A_(b)", false,
         {"@https://en.wikipedia.org/wiki/A_(b)"}},
        {"quoted web address", "curl \"https://example.com\"", false, {"@https://example.com"}},
        {"no host, no link", "https:// http:///x", false, {}},
        {"scheme glued to a word", "xhttps://example.com", false, {}},
        {"links in order", "src/main.rs https://a.io ../", false, {"src/main.rs", "@https://a.io", "../#"}},
    };
    for (const LinkCase& c : cases) {
        // The trace puts the case's name into a failure message, and EXPECT lets the remaining
        // cases run after a mismatch.
        SCOPED_TRACE(c.name);
        const LinkedText kind = c.listing ? LinkedText::Listing : LinkedText::Output;
        EXPECT_EQ(shown(c.line, detect_links(c.line, cwd(), kind)), c.links);
    }
}

TEST_F(Links, ResolvedPathsAndHoverTexts) {
    // The directory handed in ends in "/..", so it means proj although its text goes through sub.
    // "src/main.rs" is then found in proj, and "../" is the folder above proj.
    auto links = detect_links("src/main.rs ../", (temp / "proj/sub").string() + "/..", LinkedText::Output);
    // Both entries are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(links.size(), 2u);
    // The path is joined as text and keeps its "sub/.." part. Normalising it would change this
    // expected string.
    EXPECT_EQ(links[0].path, (temp / "proj/sub/../src/main.rs").string());
    EXPECT_FALSE(links[0].is_dir);
    EXPECT_EQ(link_hover_text(links[0]), "Ctrl+Click to open");
    EXPECT_TRUE(links[1].is_dir);
    EXPECT_EQ(link_hover_text(links[1]), "Ctrl+Click to open in file manager");

    // An absolute path needs no base, so an empty directory and one that has nothing to do with it
    // give the same answer. The second field of the result says whether the path is a folder,
    // hence false for this file.
    const std::string absolute = (temp / "proj/plain.txt").string();
    EXPECT_EQ(resolve_link_path(absolute, ""), (ResolvedPath{absolute, false}));
    EXPECT_EQ(resolve_link_path(absolute, "/elsewhere"), (ResolvedPath{absolute, false}));
    EXPECT_EQ(resolve_link_path("plain.txt", ""), std::nullopt) << "no directory to join onto";
    // Blocks keep their directory in its "~" form.
    EXPECT_EQ(resolve_link_path("dotfile", "~"), (ResolvedPath{(temp / "home/dotfile").string(), false}));
}

// HOME is removed before USERPROFILE is set, so the first answer can come only from the fallback.
// With both gone, "~" has no meaning and resolves to nothing, even though a usable directory is
// passed in.
TEST_F(Links, HomeFallsBackToUserProfile) {
    env.unset("HOME");
    env.set("USERPROFILE", (temp / "home").string());
    EXPECT_EQ(resolve_link_path("~/dotfile", cwd()), (ResolvedPath{(temp / "home/dotfile").string(), false}));
    env.unset("USERPROFILE");
    EXPECT_EQ(resolve_link_path("~/dotfile", cwd()), std::nullopt);
    EXPECT_EQ(resolve_link_path("~", cwd()), std::nullopt);
}

TEST_F(Links, EachPathIsAskedOnceUntilCleared) {
    LinkStatCache cache;
    // One path is named twice and one does not exist yet. That makes three tokens but two distinct
    // paths, so the cache ends at size 2. The missing path is counted too, since a negative answer
    // is remembered like a positive one.
    const std::string line = "src/main.rs new/file src/main.rs";
    EXPECT_EQ(shown(line, detect_links(line, cwd(), LinkedText::Output, cache)),
              (std::vector<std::string>{"src/main.rs", "src/main.rs"}));
    EXPECT_EQ(cache.size(), 2u);

    // The disk now says the opposite of both remembered answers. If detection asked again, the
    // second call would give "new/file" alone, which is what it gives once the cache has been
    // cleared.
    temp.write("proj/new/file", "");
    fs::remove(temp / "proj/src/main.rs");
    EXPECT_EQ(shown(line, detect_links(line, cwd(), LinkedText::Output, cache)),
              (std::vector<std::string>{"src/main.rs", "src/main.rs"}))
        << "answers are kept for the block";
    cache.clear();
    EXPECT_EQ(shown(line, detect_links(line, cwd(), LinkedText::Output, cache)), (std::vector<std::string>{"new/file"}));
}

// The window's cache never asks the file system on its own thread: a path
// is plain text until a worker's answer has come back, and a long log of
// distinct paths keeps a bounded number of answers.
TEST_F(Links, TheWindowsCacheAsksOnAWorkerAndStaysBounded) {
    LinkStatCache cache(StatLookup::OnWorker);
    const std::string line = "src/main.rs sub/ missing/file";
    // The first pass can only queue its questions. All three paths are unanswered at this point,
    // so even the two that exist must be missing from the result.
    EXPECT_TRUE(detect_links(line, cwd(), LinkedText::Output, cache).empty()) << "asked on the calling thread";
    EXPECT_TRUE(cache.is_waiting());
    std::vector<std::string> links;
    // Detection is repeated because a finished answer is seen only by asking the cache again. The
    // loop ends as soon as both existing paths are linked; "missing/file" never adds a third.
    // After 30 seconds it gives up, and the comparison below then fails instead of the test
    // hanging.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         links.size() < 2 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        links = shown(line, detect_links(line, cwd(), LinkedText::Output, cache));
    }
    EXPECT_EQ(links, (std::vector<std::string>{"src/main.rs", "sub/#"}));

    // A separate cache, built without the worker option, has its answers at once, so no waiting is
    // needed. The lines "log/0" to "log/19999" are 20000 distinct missing paths, far above the
    // limit of 4096. The check for more than zero rules out a cache that stays within bounds by
    // keeping nothing.
    LinkStatCache log;
    for (int i = 0; i < 20000; ++i) detect_links("log/" + std::to_string(i), cwd(), LinkedText::Output, log);
    EXPECT_GT(log.size(), 0u);
    EXPECT_LE(log.size(), 4096u) << "every path of the log was kept";
}

// Leading blanks are skipped and the word must match whole and in lower case: "lsof" starts with
// "ls" but is another command, and "LS" is not accepted. "echo ls" fails because the listing
// command is not the first word. A tab or a multibyte space ends the word just as a plain space
// does.
TEST(ListingCommand, FirstWordOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"ls -la", true},        {"  tree .", true},    {"eza", true},     {"LS", false},
        {"lsof -i", false},      {"echo ls", false},    {"", false},       {"   ", false},
        {"ls\u3000-l", true},  // an ideographic space ends the word
        {"dir\t/tmp", true},
    };
    for (const auto& [command, listing] : cases) EXPECT_EQ(is_listing_command(command), listing) << command;
}

} // namespace
} // namespace qov::block_view

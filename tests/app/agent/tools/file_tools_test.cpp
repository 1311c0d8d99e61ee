/*
 * Runs the read-only file tools against real folders and compares the exact text a model would
 * receive, error texts included. The Repo fixture builds a small git repository for the listing
 * and search tools, and separate tests repeat them without a repository and without git. Reading
 * is checked in two layers: the pure line window on a string, then the streamed file read, which
 * must agree with it. The remaining tests pin the limits on depth, count and size, and the pattern
 * matcher by itself.
 */
#include <nlohmann/json.hpp>

#include "app/src/agent/tools/file_tools.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Runs one git command in the folder and fails the test with git's own error text. The identity is
// passed on the command line because a commit needs one and the machine may have none configured.
void git(const fs::path& dir, std::vector<std::string> words) {
    std::vector<std::string> argv{"git", "-C", dir.string(), "-c", "user.email=t@t", "-c", "user.name=t"};
    argv.insert(argv.end(), words.begin(), words.end());
    // With no standard input git cannot sit waiting for an answer, and the time limit ends it if
    // it hangs for another reason.
    auto run = platform::run_captured({.argv = argv, .stdin_mode = platform::StdioMode::Null}, std::chrono::seconds(60));
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().detail);
}

// tracked, untracked, ignored, non-ASCII and blank names
class Repo : public test::TempDirTest {
protected:
    // The order matters: what is written before the commit is tracked, and what comes after it
    // stays untracked. Of the two late files, one matches .gitignore and must never show up in a
    // search.
    void SetUp() override {
        git(temp.path(), {"init", "-q"});
        temp.write(".gitignore", "ignored.txt\n");
        temp.write("src/main.rs", "fn main() { needle(); }\n");
        temp.write("src/deep/x.rs", "needle\n");
        temp.write("config.toml", "a = 1\n");
        temp.write("sub/x/config.toml", "b = 2\n");
        git(temp.path(), {"add", "."});
        git(temp.path(), {"commit", "-qm", "init"});
        temp.write("untracked né.txt", "needle here\n");
        temp.write("ignored.txt", "needle ignored\n");
    }
    // Gives only the text of the result; tests that need the title or detail call exec_read_tool
    // themselves.
    std::string tool(std::string_view name, const json& args) { return exec_read_tool(name, args, temp.path()).text; }
};

TEST_F(Repo, GrepAndFindFilesSeeTrackedAndUntrackedButNotIgnored) {
    const std::string grep = tool("grep", {{"pattern", "needle"}});
    EXPECT_NE(grep.find("src/main.rs:1:fn main() { needle(); }"), std::string::npos) << grep;
    EXPECT_NE(grep.find("untracked né.txt:1:needle here"), std::string::npos) << grep;  // not quoted
    EXPECT_EQ(grep.find("ignored.txt"), std::string::npos);
    EXPECT_EQ(tool("grep", {{"pattern", "absent-text"}}), "<no matches>");
    // The pattern is a plain piece of the path and not a glob, so it finds the file at both
    // depths.
    EXPECT_EQ(tool("find_files", {{"pattern", "config"}}), "config.toml\nsub/x/config.toml");
    EXPECT_EQ(tool("find_files", {{"pattern", "né"}}), "untracked né.txt");
    EXPECT_EQ(tool("find_files", {{"pattern", "nothing"}}), "<no matches>");
    const ReadToolResult row = exec_read_tool("grep", {{"pattern", "x"}}, temp.path());
    EXPECT_EQ(row.title, "Grep");
    EXPECT_EQ(row.detail, "Grepping for `x`");
    // An unknown name is answered with a result that says so, not with an exception, and the name
    // goes into the detail.
    const ReadToolResult unknown = exec_read_tool("nope", json::object(), temp.path());
    EXPECT_EQ(unknown.title + "|" + unknown.detail + "|" + unknown.text, "Tool|nope|<unknown tool nope>");
}

TEST_F(Repo, Glob) {
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {"*.toml", "config.toml\nsub/x/config.toml"},
        {"src/*.rs", "src/main.rs"},
        {"src/**/*.rs", "src/deep/x.rs\nsrc/main.rs"},
        {"**/x.rs", "src/deep/x.rs"},
        {"ignored.txt", "<no matches>"},
        {"../*", "<no matches>"},  // never outside the working directory
        {"/etc/*", "<no matches>"},
        {"  ", "<error: pattern must not be empty>"},
    };
    for (const Case& c : cases) EXPECT_EQ(exec_glob(temp.path(), c.pattern), c.text) << c.pattern;
}

TEST_F(Repo, ReadAndListAndBinary) {
    // The text has two lines, one ending in CR LF and one with no ending. Both come back ending in
    // a plain line feed.
    temp.write("crlf.txt", "a\r\nb");
    // The length is given because the data contains a NUL, at which a plain C string would end.
    temp.write("bin.dat", std::string("\x89PNG\0\xff", 6));
    temp.write("empty.txt", "");
    EXPECT_EQ(tool("read_file", {{"path", "crlf.txt"}}), "a\nb\n");
    EXPECT_EQ(tool("read_file", {{"path", "empty.txt"}}), "<empty file>");
    EXPECT_EQ(tool("read_file", {{"path", "crlf.txt"}, {"offset", 2}}), "<empty file>");
    // A negative offset reads from the start. A limit written as a string is ignored, not parsed:
    // as the number 1 it would have left out the second line.
    EXPECT_EQ(tool("read_file", json::parse(R"({"path": "crlf.txt", "offset": -3, "limit": "1"})")), "a\nb\n");
    EXPECT_EQ(tool("read_file", {{"path", "bin.dat"}}), "binary file, 6 bytes");
    temp.write("latin1.txt", "caf\xe9\n");
    EXPECT_EQ(tool("read_file", {{"path", "latin1.txt"}}), "<error reading latin1.txt: stream did not contain valid UTF-8>");
    // NULs past the first read are still not text.
    temp.write("late_nul.txt", std::string(100'000, 'a') + '\n' + std::string(24'089, '\0'));
    // 100,000 letters, a line feed and 24,089 NULs make 124,090 bytes. The first stretch looks
    // like text, so the verdict has to come from what follows it.
    EXPECT_EQ(tool("read_file", {{"path", "late_nul.txt"}, {"offset", 1}}), "binary file, 124090 bytes");
    EXPECT_TRUE(tool("read_file", {{"path", "missing"}}).starts_with("<error reading missing: "));
    // A missing path counts as an empty one, which joins to the working folder, and a folder
    // cannot be read as a file.
    EXPECT_TRUE(tool("read_file", json::object()).starts_with("<error reading : "));  // the folder itself
    // Opening a pipe that has no writer would normally block for ever, so the tool has to refuse
    // it by its type.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(tool("read_file", {{"path", "fifo"}}), "<error reading fifo: not a regular file>");
    EXPECT_EQ(tool("read_file", {{"path", "/dev/null"}}), "<error reading /dev/null: not a regular file>");
    fs::create_directories(temp / "empty");
    EXPECT_EQ(tool("list_dir", {{"path", "empty"}}), "<empty directory>");
    // Only the length is compared, because the order of the entries is not fixed. It still shows
    // that a folder carries a trailing slash and that there is no final line feed.
    EXPECT_EQ(tool("list_dir", {{"path", "src"}}).size(), std::string("main.rs\ndeep/").size());
    EXPECT_NE(tool("list_dir", json::object()).find("src/"), std::string::npos);
    EXPECT_TRUE(tool("list_dir", {{"path", "nope"}}).starts_with("<error: "));
    EXPECT_EQ(exec_read_tool("list_dir", json::object(), temp.path()).detail, ".");
}

// Outside a repository and without git the listing comes from the walk and grep from --no-index.
TEST(FileToolsFallbacks, NoRepositoryAndNoGit) {
    test::TempDir temp;
    temp.write("a/notes.md", "needle\n");
    EXPECT_EQ(exec_read_tool("grep", {{"pattern", "needle"}}, temp.path()).text, "a/notes.md:1:needle");
    EXPECT_EQ(exec_read_tool("find_files", {{"pattern", ".md"}}, temp.path()).text, "a/notes.md");
    EXPECT_EQ(exec_glob(temp.path(), "*.md"), "a/notes.md");
    test::ScopedEnv env;
    // The search path now holds only the test folder, so no git can be found. Grep has nothing to
    // fall back on and says why, while find_files still answers by walking the folder.
    env.set("PATH", temp.path().string());
    EXPECT_TRUE(exec_read_tool("grep", {{"pattern", "needle"}}, temp.path())
                    .text.starts_with("<grep unavailable: could not run git ("));
    EXPECT_EQ(exec_read_tool("find_files", {{"pattern", "notes"}}, temp.path()).text, "a/notes.md");
}

TEST(FileToolsWalk, Limits) {
    test::TempDir temp;
    std::string deep;
    // Every level gets a file of its own, so the deepest one listed shows exactly where the walk
    // stops: after twelve folders.
    for (int depth = 1; depth <= 13; ++depth) {
        deep += "d" + std::to_string(depth) + "/";
        temp.write(deep + "f.txt", "");
    }
    for (const char* skipped : {"node_modules", ".github", "build"}) temp.write(std::string(skipped) + "/f.txt", "");
    // A link back to the root: a walk that followed it would meet the same files again and again.
    fs::create_directory_symlink(temp.path(), temp / "loop");
    const std::string walked = walk_tool_files(temp.path(), "");
    EXPECT_NE(walked.find("d12/f.txt"), std::string::npos);
    EXPECT_EQ(walked.find("d13/f.txt"), std::string::npos);
    EXPECT_EQ(walked.find("node_modules"), std::string::npos);
    EXPECT_EQ(walked.find(".github"), std::string::npos);
    EXPECT_NE(walked.find("loop"), std::string::npos);  // listed as a file, never entered
    EXPECT_EQ(walked.find("loop/"), std::string::npos);

    test::TempDir wide;
    // Thousands of empty folders beside 150 files. The listing must still fill its 100 lines with
    // the files at the top.
    for (int i = 0; i < 4100; ++i) fs::create_directories(wide / ("f" + std::to_string(i)));
    for (int i = 0; i < 150; ++i) wide.write("top" + std::to_string(i) + ".txt", "");
    // Starts at one because the last line has no line feed after it.
    std::size_t lines = 1;
    const std::string listed = walk_tool_files(wide.path(), "");
    for (char c : listed) lines += c == '\n';
    EXPECT_EQ(lines, 100u);
    std::vector<std::string> paths;
    for (std::size_t start = 0; start <= listed.size();) {
        // For the last line the search finds nothing and returns the largest value, which the
        // minimum turns into the end of the text. The next start is then past the end and the loop
        // stops.
        std::size_t end = std::min(listed.find('\n', start), listed.size());
        paths.push_back(listed.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));  // sorted after the cut
    EXPECT_TRUE(paths.front().starts_with("top"));
}

TEST(ReadLineWindow, Table) {
    // Lines of ten bytes, so the cap of 24,000 bytes falls exactly after 2,400 of them.
    std::string thirty_thousand;
    for (int i = 0; i < 30000; ++i) thirty_thousand += "123456789\n";
    std::string fifty, fifteen;
    for (int i = 0; i < 50; ++i) fifty += "l" + std::to_string(i) + "\n";
    for (int i = 0; i < 15; ++i) fifteen += "l" + std::to_string(i) + "\n";
    const std::string long_line(30000, 'x');
    std::string multibyte;
    for (int i = 0; i < 12000; ++i) multibyte += "é";  // 12,000 characters, 24,000 bytes
    multibyte += "\nnext\n";

    // The text is held by reference, so the strings above must outlive the table. A body size of 0
    // means that the size is not checked for that row.
    struct Case {
        const char* name;
        const std::string& text;
        std::uint64_t offset;
        std::optional<std::uint64_t> limit;
        std::string expected_tail;
        std::size_t expected_body_bytes;
    };
    const Case cases[] = {
        {"30,000 lines", thirty_thousand, 0, {}, truncation_marker(0, 2399, 30000, 2400), 24000},
        {"limit 10 from 5", fifty, 5, 10, "l14\n" + truncation_marker(5, 14, 50, 15), 0},
        {"limit ends the file", fifteen, 5, 10, "l14\n", 0},
        {"limit 0", fifty, 7, 0, truncation_marker(7, 7, 50, 7), 0},
        {"long first line", long_line, 0, {}, truncation_marker(0, 0, 1, 1), 24000},
        // The cap weighs the output's bytes against the next line's characters.
        {"multibyte", multibyte, 0, {}, truncation_marker(0, 0, 2, 1), 24001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string window = read_line_window(c.text, c.offset, c.limit);
        // Must stop the row when it fails: the subtraction below is unsigned and would wrap round
        // for a window shorter than its tail.
        ASSERT_GE(window.size(), c.expected_tail.size());
        EXPECT_EQ(window.substr(window.size() - c.expected_tail.size()), c.expected_tail);
        if (c.expected_body_bytes) EXPECT_EQ(window.size() - c.expected_tail.size(), c.expected_body_bytes);
    }
    EXPECT_EQ(truncation_marker(0, 2399, 30000, 2400),
              "\n…[truncated at 24KB — showing lines 0-2399 of 30000; call read_file again with offset=2400 to continue]");
    // Text that fits comes back unchanged and without a marker.
    EXPECT_EQ(read_line_window("a\nb\n", 0, {}), "a\nb\n");
}

// The streamed read gives the same window as the whole-text cut.
TEST(ReadFile, StreamedWindowEqualsTheTextWindow) {
    test::TempDir temp;
    std::string text;
    // Every seventh line ends in CR LF, so line endings of both kinds fall at many places in the
    // stream.
    for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + (i % 7 == 0 ? "\r\n" : "\n");
    text += std::string(200000, 'y') + "\nlast";
    const auto file = temp.write("big.log", text);
    // The offsets are the start, the middle, the last short line, the long line, the final line
    // and a place past the end.
    for (std::uint64_t offset : {0, 1000, 39999, 40000, 40001, 50000}) {
        for (std::optional<std::uint64_t> limit : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{3}}) {
            // The only allowed difference: where the window has no text, the file read says that
            // the file is empty.
            EXPECT_EQ(read_file_text_window(file, "big.log", offset, limit),
                      read_line_window(text, offset, limit).empty() ? "<empty file>" : read_line_window(text, offset, limit))
                << offset;
        }
    }
}

// A huge sparse file: the lines after the window are counted for a bounded
// stretch only, and Stop ends even the walk to a far offset.
TEST(ReadFile, HugeFileIsCountedBoundedAndStops) {
    test::TempDir temp;
    std::string head = "first\nsecond\n";
    while (head.size() < 100'000) head += "more text, read only to be counted\n";
    const auto file = temp.write("sparse.img", head);
    // Makes the file 100 GiB long without writing it: the added part is a hole that reads as NUL
    // bytes. Reading to the end to count the lines would take far too long.
    std::filesystem::resize_file(file, 100ull << 30);
    const nlohmann::json args = {{"path", "sparse.img"}, {"limit", 1}};
    const std::string text = exec_read_tool("read_file", args, temp.path(), std::nullopt, {}).text;
    EXPECT_TRUE(text.starts_with("first\n")) << text.substr(0, 100);
    // The marker gives no total here, because the counting stopped before the end of the file. The
    // offset to continue from is still exact.
    EXPECT_NE(text.find("showing lines 0-0; call read_file again with offset=1"), std::string::npos) << text.substr(0, 300);

    const auto stop = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(exec_read_tool("read_file", {{"path", "sparse.img"}, {"offset", 1000}}, temp.path(), std::nullopt, stop).text,
              "<error reading sparse.img: stopped>");
}

TEST(GlobMatch, Table) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    // Star and question mark stop at a slash, while the double star crosses it, even directly
    // before other text as in "**.md". A bracket that is never closed and the empty pair [] stand
    // for themselves, but [!] takes any one character except a slash. A backslash is an ordinary
    // character, and case counts.
    const Case cases[] = {
        {"[a-c]x", "bx", true},   {"[!a-c]x", "bx", false}, {"a?c", "a/c", false}, {"[x", "[x", true},
        {"*.rs", "main.rs", true}, {"*.rs", "src/main.rs", false}, {"src/**/*.rs", "src/a.rs", true},
        {"src/**/*.rs", "src/x/y/a.rs", true}, {"**.md", "docs/a.md", true}, {"[]x", "[]x", true},
        {"[!]x", "ax", true},     {"[!]x", "/x", false},   {"a\\b", "a\\b", true}, {"**", "a/b/c", true},
        {"*", "", true},          {"?", "", false},         {"A*", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

TEST(GlobLimit, ShowsTwoHundredAndCountsTheRest) {
    test::TempDir temp;
    git(temp.path(), {"init", "-q"});
    // The numbers start at 1000 so that all names have the same width and sort in number order.
    // The files run from f1000 to f1249, so the two hundredth is f1199 and 50 are left to count.
    for (int i = 0; i < 250; ++i) temp.write("f" + std::to_string(1000 + i) + ".txt", "");
    const std::string text = exec_glob(temp.path(), "*.txt");
    EXPECT_TRUE(text.ends_with("f1199.txt\n…50 more (showing 200)")) << text.substr(text.size() - 60);
}

// Outside a repository the walk's listing must outlive the lines cut from it.
// Deep paths make the listing large enough that freeing it hands the memory
// back to the system, so a line read from it afterwards cannot pass unseen.
TEST(GlobLimit, WalkedListingIsKeptWhileMatched) {
    test::TempDir temp;
    std::string deep;
    // Six folder names of 240 letters keep each name within the usual limit of 255 bytes. With its
    // slashes the prefix is 1,446 bytes, so the hundred paths come to about 146 KB.
    for (int level = 0; level < 6; ++level) deep += std::string(240, static_cast<char>('a' + level)) + "/";
    for (int i = 0; i < 100; ++i) temp.write(deep + "file_" + std::to_string(1000 + i) + ".txt", "");
    const std::string answer = exec_glob(temp.path(), "*.txt");
    std::size_t lines = 0;
    for (std::string_view line : platform::split_lines(answer)) {
        ++lines;
        // The files are numbered 1000 to 1099, so each line has to begin with the full prefix and
        // file_1. A line whose memory had been reused would not.
        EXPECT_TRUE(line.starts_with(deep + "file_1") && line.ends_with(".txt")) << line.substr(0, 80);
    }
    EXPECT_EQ(lines, 100u);
}

// An absolute path replaces the working folder. A relative one is only joined to it: the text is
// not normalised, so ".." stays in the result.
TEST(ResolveToolPath, AbsoluteKeptRelativeJoined) {
    EXPECT_EQ(resolve_tool_path("/etc/x", "/w"), fs::path("/etc/x"));
    EXPECT_EQ(resolve_tool_path("a/../b", "/w"), fs::path("/w/a/../b"));
}

} // namespace
} // namespace qov::agent::tools

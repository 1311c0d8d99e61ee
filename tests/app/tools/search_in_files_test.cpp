// tests/app/tools/search_in_files_test.cpp
#include "app/src/tools/search_in_files.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks text search in a folder, first in parts and then whole. The parser for one output line
// and the two argument builders are tested alone. After that run_file_search works on a temporary
// folder through the real rg or git, or through small shell scripts named in SearchPrograms that
// print hits and then fail, stall or flood. Real programs promise no order across files, so their
// hits are compared through sorted_equal, while the scripted ones are compared in the order
// printed.
bool sorted_equal(std::vector<SearchHit> a, std::vector<SearchHit> b) {
    const auto by = [](const SearchHit& x, const SearchHit& y) {
        return std::tie(x.path, x.line, x.text) < std::tie(y.path, y.line, y.text);
    };
    std::sort(a.begin(), a.end(), by);
    std::sort(b.begin(), b.end(), by);
    return a == b;
}

// A failed ASSERT returns from this helper only: the test is marked as failed but runs on. ASSERT
// also needs the function to return void.
void git(const fs::path& dir, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.argv = {"git", "-C", dir.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // Without input git cannot sit waiting for an answer.
    options.stdin_mode = platform::StdioMode::Null;
    auto run = platform::run_captured(options, 30s);
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().detail);
}

// A folder where only rg's absence is staged: PATH holds git alone.
SearchPrograms without_rg() { return SearchPrograms{"/nonexistent/rg", "git"}; }

TEST(SearchLine, Forms) {
    struct Case {
        const char* name;
        std::string_view line;
        std::optional<SearchHit> hit;
    };
    using namespace std::string_view_literals;
    // The literals are split after \0 because an octal escape would take in the digits that
    // follow: "\012" is a single newline. The sv suffix keeps the bytes after the NUL, where a
    // plain const char* would end.
    const Case kCases[] = {
        {"rg with leading ./", "./src/main.rs\0" "12:  let x = 1;"sv, SearchHit{"src/main.rs", "let x = 1;", 12}},
        {"git -z", "a.txt\0" "3\0key: value"sv, SearchHit{"a.txt", "key: value", 3}},
        {"colon in the name", "a:b.txt\0" "7:x: y"sv, SearchHit{"a:b.txt", "x: y", 7}},
        {"CRLF", "w.txt\0" "1:dos line\r"sv, SearchHit{"w.txt", "dos line", 1}},
        {"plus sign", "p\0" "+4:t"sv, SearchHit{"p", "t", 4}},
        {"not a number", "p\0" "x1:t"sv, std::nullopt},
        {"no separators", "plain text"sv, std::nullopt},
        {"too big", "p\0" "99999999999999999999:t"sv, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_search_line(c.line), c.hit);
    }
    // The length 2 is passed so that the NUL becomes part of the string.
    const std::string long_line = std::string("f\0", 2) + "1:" + std::string(300, 'x');
    // The 300 characters of text are cut to 160.
    EXPECT_EQ(parse_search_line(long_line)->text, std::string(160, 'x'));
}

TEST(SearchArguments, PatternIsNeverAnOption) {
    const std::vector<std::string> rg = rg_arguments({}, "-v", false, false);
    // After "--" rg reads "-v" as the pattern; before it, it would be the option that inverts the
    // match.
    EXPECT_EQ(rg, (std::vector<std::string>{"rg", "--line-number", "--no-heading", "--with-filename", "--null", "--color",
                                            "never", "-i", "-F", "--", "-v", "."}));
    // The full list above has 12 entries; matching case drops -i and a regex drops -F, which
    // leaves 10.
    EXPECT_EQ(rg_arguments({}, "x", true, true).size(), 10u) << "neither -i nor -F";
    const std::vector<std::string> git = git_grep_arguments({}, "/d", "-v", true, true, "--untracked");
    // git takes whatever follows -e as the pattern, so "-v" is no option here either.
    EXPECT_EQ(git, (std::vector<std::string>{"git", "-C", "/d", "grep", "-nI", "-z", "--untracked", "-E", "-e", "-v"}));
}

class Search : public test::TempDirTest {
protected:
    void SetUp() override {
        // The second line starts with a dash, for the search that looks like an option.
        temp.write("notes.txt", "alpha\n-dash line\nkey: value\n");
        temp.write("dir:with:colons/a.txt", "alpha in a colon folder\n");
        temp.write("caf\xc3\xa9.txt", "alpha accent\n");
        // CRLF endings: the hit must come back without the "\r".
        temp.write("win.txt", "alpha windows\r\nbeta\r\n");
        temp.write("sub/Upper.txt", "ALPHA upper\n");
    }
};

TEST_F(Search, RgFindsTextAcrossAwkwardNames) {
    const std::vector<SearchHit> hits = run_file_search(temp.path(), "alpha", false, false);
    // Case is ignored here, so "ALPHA" counts too.
    EXPECT_TRUE(sorted_equal(hits, {{"notes.txt", "alpha", 1},
                                    {"dir:with:colons/a.txt", "alpha in a colon folder", 1},
                                    {"caf\xc3\xa9.txt", "alpha accent", 1},
                                    {"win.txt", "alpha windows", 1},
                                    {"sub/Upper.txt", "ALPHA upper", 1}}));
    EXPECT_TRUE(sorted_equal(run_file_search(temp.path(), "-dash", true, false), {{"notes.txt", "-dash line", 2}}));
    EXPECT_TRUE(run_file_search(temp.path(), "(unclosed", true, true).empty()) << "a bad pattern gives nothing";
    EXPECT_TRUE(run_file_search(temp.path() / "missing", "alpha", false, false).empty());
}

TEST_F(Search, GitGrepWithoutRgAgreesWithRgInAndOutOfARepository) {
    const std::vector<SearchHit> by_rg = run_file_search(temp.path(), "alpha", false, false);
    EXPECT_TRUE(sorted_equal(run_file_search(temp.path(), "alpha", false, false, {}, without_rg()), by_rg))
        << "outside a repository --no-index serves";
    // Nothing is added or committed, so every file stays untracked and git grep would pass them
    // over without --untracked.
    git(temp.path(), {"init", "-q"});
    EXPECT_TRUE(sorted_equal(run_file_search(temp.path(), "alpha", false, false, {}, without_rg()), by_rg))
        << "untracked files are searched, non-ASCII names come back unquoted";
    EXPECT_TRUE(run_file_search(temp.path(), "zzz-nothing", false, false, {}, without_rg()).empty());
}

TEST_F(Search, ManyMatchesStopAtTheCapAndEndTheProgram) {
    std::ofstream big(temp / "big.txt");
    for (int i = 0; i < 200000; ++i) big << "needle " << i << '\n';
    big.close();
    const auto started = std::chrono::steady_clock::now();
    const std::vector<SearchHit> hits = run_file_search(temp.path(), "needle", true, false);
    EXPECT_EQ(hits.size(), kMaxSearchLines);
    // Generous for a slow machine; the point is that the search returns soon after reaching the
    // cap.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST_F(Search, AnAbandonedSearchStopsAndReturnsNothing) {
    // A stand-in that prints one hit and then never ends.
    const fs::path slow = temp.write("slow-rg", "#!/bin/sh\nprintf 'a.txt\\0001:hit\\n'\nexec sleep 600\n");
    // Includes the execute bit, without which the script could not be started.
    fs::permissions(slow, fs::perms::owner_all);
    // Written by the stopping thread while the search reads it through its callback, hence atomic.
    std::atomic<bool> wanted = true;
    std::thread stop([&] {
        std::this_thread::sleep_for(300ms);
        wanted = false;
    });
    const std::vector<SearchHit> hits =
        run_file_search(temp.path(), "hit", true, false, [&] { return wanted.load(); }, SearchPrograms{slow.string(), "git"});
    // The thread refers to a local variable, and destroying a thread that was not joined would end
    // the program.
    stop.join();
    // Even the hit printed before the stop is given up, so a partial result is not taken for a
    // whole one.
    EXPECT_TRUE(hits.empty());
}

TEST_F(Search, RgExitingTwoKeepsWhatItPrinted) {
    // rg exits with 2 when it could not read some file, even if it found matches in others.
    // Treating that status as plain failure would lose them.
    const fs::path fake = temp.write("fake-rg", "#!/bin/sh\nprintf 'a.txt\\0001:first\\nb.txt\\0002:second\\n'\n"
                                                "echo 'b: Permission denied' >&2\nexit 2\n");
    fs::permissions(fake, fs::perms::owner_all);
    EXPECT_EQ(run_file_search(temp.path(), "x", true, false, {}, SearchPrograms{fake.string(), "git"}),
              (std::vector<SearchHit>{{"a.txt", "first", 1}, {"b.txt", "second", 2}}));
}

// On Linux ru_maxrss is in KiB. It is a high-water mark that never falls, so a difference shows
// only growth beyond the earlier peak.
long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Three matching lines of 100 MB each (a minified bundle, say): each keeps a
// bounded prefix, so the search's memory stays small and the hits are right.
TEST_F(Search, HugeLinesKeepOnlyABoundedPrefix) {
    // head and tr produce the 100 MB of "x" as a stream, so the long line is never held by this
    // process unless the search itself stores it.
    const fs::path fake = temp.write(
        "long-rg", "#!/bin/sh\nfor n in 1 2 3; do printf 'long.txt\\000%s:' $n; "
                   "head -c 100000000 /dev/zero | tr '\\000' x; printf '\\n'; done\nprintf 'short.txt\\0004:end\\n'\n");
    fs::permissions(fake, fs::perms::owner_all);
    const long before = peak_kib();
    const std::vector<SearchHit> hits = run_file_search(temp.path(), "x", true, false, {}, SearchPrograms{fake.string(), "git"});
    const long grown_mib = (peak_kib() - before) / 1024;
    ASSERT_EQ(hits.size(), 4u);
    // The third long line shows that the cut works again after two others and that each keeps its
    // own number.
    EXPECT_EQ(hits[2], (SearchHit{"long.txt", std::string(kMaxHitChars, 'x'), 3}));
    EXPECT_EQ(hits[3], (SearchHit{"short.txt", "end", 4})) << "the line after a long one is whole";
    // Far below the 100 MB of a single line, with room for ordinary buffers.
    EXPECT_LT(grown_mib, 32) << "a 100 MB line was held whole";
}

} // namespace
} // namespace qov::tools

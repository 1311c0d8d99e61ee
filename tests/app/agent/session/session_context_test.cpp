// tests/app/agent/session/session_context_test.cpp
#include "app/src/agent/session/session_context.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/text.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

namespace fs = std::filesystem;

// Output of a shell line run in `dir`; the test fails when it fails.
std::string sh(const fs::path& dir, const std::string& line) {
    const std::string command = "cd '" + dir.string() + "' && " + line + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose gives the shell's wait status, which is zero just when it exited normally with code
    // 0. This is an EXPECT, so the caller still gets the output after a failure.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << line << "\n" << out;
    return out;
}

// Real repositories with a fixed identity and none of the machine's git settings.
class SessionContextTest : public test::TempDirTest {
protected:
    // These are set before any git command runs. Commits need an identity, and the global file
    // named here is one that nothing creates, so a developer's own settings, such as signing,
    // cannot change the results.
    SessionContextTest() {
        env.set("GIT_CONFIG_GLOBAL", (temp / "no-global").string());
        env.set("GIT_CONFIG_NOSYSTEM", "1");
        env.set("GIT_AUTHOR_NAME", "T"), env.set("GIT_AUTHOR_EMAIL", "t@example.com");
        env.set("GIT_COMMITTER_NAME", "T"), env.set("GIT_COMMITTER_EMAIL", "t@example.com");
        env.set("APPDATA", (temp / "appdata").string());  // the configuration folder: appdata/qov/config
    }

    fs::path repo(const std::string& name, const std::string& branch = "main") {
        const fs::path dir = temp / name;
        fs::create_directories(dir);
        sh(dir, "git init -q -b " + branch);
        return dir;
    }
    // The message doubles as the file's content and goes to the shell in single quotes, so it must
    // not contain one. temp.write is given a path relative to the temporary folder, hence the
    // conversion.
    void commit(const fs::path& dir, const std::string& file, const std::string& message) {
        temp.write((dir / file).lexically_relative(temp.path()).string(), message);
        sh(dir, "git add -A && git commit -q -m '" + message + "'");
    }

    test::ScopedEnv env;
};

TEST_F(SessionContextTest, SummaryOfARepository) {
    const fs::path dir = repo("r", "work");
    commit(dir, "a.txt", "first");
    commit(dir, "b.txt", "second");
    // The repository has no origin/HEAD and no main or master, so develop is reported as the main
    // branch. A branch needs a commit to point at, so this follows the commits.
    sh(dir, "git branch develop");
    temp.write("r/a.txt", "changed");  // unstaged: its status line starts with a blank
    std::vector<std::string> untracked;
    // Zero padding makes name order and number order agree (new02 before new10), which the
    // expected list relies on.
    for (int i = 0; i < 19; ++i) untracked.push_back("new" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (const std::string& name : untracked) temp.write("r/" + name, "x");
    const std::string log = sh(dir, "git --no-pager log -2 --format='%h %s'");

    const std::string summary = git_summary(dir);
    // One modified and 19 untracked files make 20. Twelve are listed, a.txt and new00 to new10,
    // which leaves 8. The three blanks before M are two of indent and the status line's own first
    // one.
    std::string expected = "Current branch: work\nMain branch (use this for PRs): develop\nStatus (20 changed):\n"
                           "   M a.txt\n";
    for (int i = 0; i < 11; ++i) expected += "  ?? " + untracked[i] + "\n";
    expected += "  …and 8 more\nRecent commits:\n";
    // Commit hashes differ from run to run, so the expected lines come from git itself, newest
    // first. Trimming takes off the newline that ends the second one.
    const std::size_t newline = log.find('\n');
    expected += "  " + log.substr(0, newline) + "\n  " + std::string(platform::trim_unicode(log.substr(newline + 1))) + "\n";
    EXPECT_EQ(summary, expected);
}

TEST_F(SessionContextTest, MainBranchAndStatusEdges) {
    const fs::path dir = repo("r", "work");
    EXPECT_EQ(git_summary(dir), "") << "no commits: the branch query fails";
    commit(dir, "a.txt", "first");
    // The refs are made by hand, so no remote is needed. origin/HEAD points at trunk, and the
    // summary gives that name without "origin/".
    sh(dir, "git update-ref refs/remotes/origin/trunk HEAD && "
            "git symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/trunk");
    EXPECT_TRUE(git_summary(dir).starts_with("Current branch: work\nMain branch (use this for PRs): trunk\n"
                                             "Status: clean\nRecent commits:\n"));

    // A status that fails is left out, never reported as clean.
    temp.write("r/.git/index", "not an index");
    // The branch names and the log do not depend on the index, so just the status query fails and
    // the other lines have to remain.
    const std::string broken = git_summary(dir);
    EXPECT_TRUE(broken.starts_with("Current branch: work\nMain branch (use this for PRs): trunk\nRecent commits:\n"))
        << broken;

    fs::create_directories(temp / "plain");
    EXPECT_EQ(git_summary(temp / "plain"), "");
    EXPECT_EQ(git_summary(temp / "missing"), "");
}

// The repository's own settings name programs git would start on status and
// log; the automatic summary must start none of them.
TEST_F(SessionContextTest, RepositorySettingsStartNoProgram) {
    const fs::path dir = repo("r");
    commit(dir, "a.txt", "first");
    // The marker and the hook lie beside the repository, not in it, so they do not show up in a
    // status that has to be clean.
    const fs::path marker = temp / "fsmonitor-ran";
    const fs::path hook = temp.write("hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(hook, fs::perms::owner_all);
    sh(dir, "git config core.fsmonitor '" + hook.string() + "'");

    EXPECT_TRUE(git_summary(dir).find("Status: clean") != std::string::npos);
    EXPECT_TRUE(build_session_context(dir).empty());
    // This has to come before the plain git status below, which runs the hook and creates the
    // marker.
    EXPECT_FALSE(fs::exists(marker));

    sh(dir, "git status --porcelain >/dev/null || true");  // the fixture is real: plain git runs it
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(SessionContextTest, InstructionFilesFromGeneralToSpecific) {
    temp.write("QOV.md", "above the repository");
    const fs::path dir = repo("r");
    commit(dir, "a.txt", "first");
    temp.write("appdata/qov/config/QOV.md", "  everywhere \n");
    temp.write("r/QOV.md", "the project");
    temp.write("r/src/QOV.md", "\n\t\n");  // blank: skipped
    temp.write("r/src/deep/QOV.md", "this folder");
    // The configuration folder's file leads, then the repository's top down to the asked folder,
    // each under a heading with its path. Texts are trimmed, the blank file gets no heading, and
    // the file above the repository is left out.
    const std::string expected = "## " + (temp / "appdata/qov/config/QOV.md").string() + "\neverywhere\n\n## " +
                                 (dir / "QOV.md").string() + "\nthe project\n\n## " +
                                 (dir / "src/deep/QOV.md").string() + "\nthis folder";
    EXPECT_EQ(build_session_context(dir / "src/deep"), expected);
    EXPECT_EQ(build_session_context((dir / "src/deep").string() + "/"), expected);
    // Through a link the walk still stops at the repository's top.
    fs::create_symlink(dir / "src/deep", temp / "link");
    // The parents of temp/link as written lead straight to temp, past the project's files, so the
    // link has to be resolved before the walk; the headings show the resolved paths.
    EXPECT_EQ(build_session_context(temp / "link"), expected);

    // Outside a repository every ancestor counts, up to the root.
    temp.write("plain/a/QOV.md", "inner");
    EXPECT_EQ(build_session_context(temp / "plain/a"),
              "## " + (temp / "appdata/qov/config/QOV.md").string() + "\neverywhere\n\n## " + (temp / "QOV.md").string() +
                  "\nabove the repository\n\n## " + (temp / "plain/a/QOV.md").string() + "\ninner");
    // A missing folder is no error: its ancestors still give their files.
    EXPECT_EQ(build_session_context(temp / "missing"),
              "## " + (temp / "appdata/qov/config/QOV.md").string() + "\neverywhere\n\n## " + (temp / "QOV.md").string() +
                  "\nabove the repository");
}

TEST_F(SessionContextTest, TheCapFallsOnACharacterBoundary) {
    const fs::path dir = temp / "d";
    const std::string header = "## " + (dir / "QOV.md").string() + "\n";
    // "€" is three bytes; the cap lands on its second one.
    std::string body(kInstructionsCap - header.size() - 1, 'x');
    // With a cap of 100 and a header of 20, there are 79 x's and the text before "€" ends at 99
    // bytes. One byte of "€" would still fit; the cut goes back to 99 instead, and the marker is
    // added after it.
    body += "€ and more after it";
    temp.write("d/QOV.md", body);
    // The more general d/QOV.md is taken first and uses up the cap, so this deeper file adds
    // nothing.
    temp.write("d/sub/QOV.md", "never read");
    const std::string cut = build_session_context(dir / "sub");
    EXPECT_TRUE(platform::is_valid_utf8(cut));
    EXPECT_EQ(cut, header + std::string(kInstructionsCap - header.size() - 1, 'x') + "\n[…truncated]");

    // Exactly at the cap the marker follows too.
    temp.write("d/QOV.md", std::string(kInstructionsCap - header.size(), 'y'));
    EXPECT_EQ(build_session_context(dir), header + std::string(kInstructionsCap - header.size(), 'y') + "\n[…truncated]");
}

// A "git" in front of the real one notes each summary it is asked for.
TEST_F(SessionContextTest, OneRefreshPerDirectoryEveryFiveSeconds) {
    const fs::path dir = repo("r");
    commit(dir, "a.txt", "first");
    const fs::path log = temp / "git-runs";
    // A summary passes --abbrev-ref to git once, so the lines in the log count summaries, not git
    // calls. The real git is named by its full path, because a plain "git" would find this script
    // again through PATH.
    const fs::path wrapper = temp.write("bin/git", "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = --abbrev-ref ] && echo run >> '" +
                                                       log.string() + "'; done\nexec /usr/bin/git \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    env.set("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
    auto runs = [&] {
        const std::string text = test::read_file(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    auto wait_for = [&](auto done) {
        // 600 rounds of 50 ms give up after about 30 seconds. The condition is asked once more at
        // the end, so the result tells success from a timeout.
        for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };

    EXPECT_EQ(cached_session_context(dir).git_summary, "") << "nothing before the first refresh finishes";
    refresh_session_context(dir);
    ASSERT_TRUE(wait_for([&] { return !cached_session_context(dir).git_summary.empty(); }));
    for (int i = 0; i < 100; ++i) refresh_session_context(dir);
    EXPECT_EQ(runs(), 1);
    // The same directory spelt differently is an entry of its own.
    refresh_session_context(dir.string() + "/");
    ASSERT_TRUE(wait_for([&] { return runs() == 2; }));

    commit(dir, "b.txt", "second");
    std::this_thread::sleep_for(std::chrono::milliseconds(5100));
    // No refresh is called here: reading an entry older than five seconds has to start one itself,
    // and the old summary comes back until it is done. The other spelling is not read again, so
    // the count goes from 2 to 3.
    ASSERT_TRUE(wait_for([&] { return cached_session_context(dir).git_summary.find("second") != std::string::npos; }));
    EXPECT_EQ(runs(), 3);
}

TEST(SessionDate, UtcOffsets) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // "+0530" is 5 × 3600 + 30 × 60 = 19800. A sign and four digits are required, and text after a
    // blank is ignored; anything else gives no value, which differs from a true offset of 0.
    const Case kCases[] = {{"+0530", 19800}, {"-0800", -28800}, {"+0000", 0}, {"+0100 CET", 3600},
                           {"0530", std::nullopt}, {"+05", std::nullopt}, {"+ab30", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : kCases) EXPECT_EQ(parse_utc_offset(c.text), c.seconds) << c.text;
}

TEST(SessionDate, DaysInLocalTime) {
    constexpr std::int64_t kNewYear2027 = 1798761600;  // 2027-01-01T00:00:00Z
    EXPECT_EQ(date_text_at(kNewYear2027 - 1), "2026-12-31");
    EXPECT_EQ(date_text_at(kNewYear2027), "2027-01-01");
    EXPECT_EQ(date_text_at(0), "1970-01-01");
    // 2000 is divisible by 400, so it has a leap day although most century years do not.
    EXPECT_EQ(date_text_at(951782400), "2000-02-29");
    // With +0100 the day changes at 23:00 UTC.
    EXPECT_EQ(date_text_at(kNewYear2027 - 3600 - 1 + 3600), "2026-12-31");
    // date_text_at takes seconds with the offset already added: 23:00 UTC on 31 December plus 3600
    // is local midnight, the first second of the new day.
    EXPECT_EQ(date_text_at(kNewYear2027 - 3600 + 3600), "2027-01-01");
}

// The offset is fixed once per process, and an earlier test of this program
// may have fixed it: each check runs in a fresh copy of the program, which
// runs only the hidden case below, told the check in its environment.
constexpr const char* kDateCheck = "QOV_TEST_DATE_CHECK";
// Returns the child's exit code: 0 when its check passes, 127 when the program could not be
// started, and -1 when a signal ended it. TZ and PATH are changed after the fork, so the calling
// test's environment stays as it was.
int date_check_in_child(const char* zone, const char* check, const fs::path& path_dir = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TZ", zone, 1);
        ::setenv(kDateCheck, check, 1);
        // PATH is replaced, not extended, so a date program in path_dir is found instead of the
        // system's.
        if (!path_dir.empty()) ::setenv("PATH", path_dir.c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=SessionDateChild.DISABLED_Check",
                              "--gtest_also_run_disabled_tests", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The DISABLED_ prefix keeps this out of ordinary runs; the child asks for it with a flag. When
// disabled tests are run by hand the variable is unset, and the case skips itself.
TEST(SessionDateChild, DISABLED_Check) {
    const char* asked = std::getenv(kDateCheck);
    if (!asked) GTEST_SKIP() << "run by the SessionDate cases";
    const std::string check = asked;
    if (check == "today") {
        FILE* pipe = ::popen("date +%F", "r");
        char text[32] = {};
        const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
        ::pclose(pipe);
        ASSERT_TRUE(read);
        EXPECT_EQ(std::string(platform::trim_unicode(text)), local_date_text());
    } else if (check == "kolkata") {
        EXPECT_EQ(local_utc_offset(), 19800);
    } else if (check == "los_angeles") {
        // Standard time is 8 hours behind UTC and daylight time 7, so the check holds all year.
        EXPECT_TRUE(local_utc_offset() == -28800 || local_utc_offset() == -25200) << local_utc_offset();
    } else {
        EXPECT_EQ(local_utc_offset(), 0);
    }
}

TEST(SessionDate, TodayMatchesTheDateProgram) {
    for (const char* zone : {"Asia/Kolkata", "America/Los_Angeles", "UTC"}) EXPECT_EQ(date_check_in_child(zone, "today"), 0) << zone;
    EXPECT_EQ(date_check_in_child("Asia/Kolkata", "kolkata"), 0);
    EXPECT_EQ(date_check_in_child("America/Los_Angeles", "los_angeles"), 0);
}

TEST(SessionDate, AFailingDateProgramMeansUtc) {
    test::TempDir temp;
    // The fake program exits with 0, so it is its text that has to be rejected. The zone is
    // Asia/Kolkata, so an offset of 19800 instead of 0 would show that it was not taken from this
    // program.
    const fs::path fake = temp.write("date", "#!/bin/sh\necho garbage\n");
    fs::permissions(fake, fs::perms::owner_all);
    EXPECT_EQ(date_check_in_child("Asia/Kolkata", "utc", temp.path()), 0);
}

// The shell is the last part of the path. "/bin/" has no last part and the byte 0xff is not valid
// in UTF-8, so both give nothing, as an empty or unset variable does.
TEST(SessionShell, FileNameOfShell) {
    struct Case {
        std::optional<const char*> value;
        std::optional<std::string> shell;
    };
    const Case kCases[] = {{"/usr/bin/zsh", "zsh"}, {"bash", "bash"}, {"", std::nullopt},
                           {"/bin/", std::nullopt}, {"/bin/\xff", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const Case& c : kCases) {
        test::ScopedEnv env;
        if (c.value) env.set("SHELL", *c.value);
        else env.unset("SHELL");
        EXPECT_EQ(detect_shell(), c.shell) << c.value.value_or("(unset)");
    }
}

} // namespace
} // namespace qov::agent::session

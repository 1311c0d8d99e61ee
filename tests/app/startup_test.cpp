/*
 * Checks the program's start: reading the first argument, the fixed texts, the choice of working
 * directory, and what start_up and start_background_work leave behind. The first tests call
 * functions on plain values and tables. The StartUp tests run the real start with HOME and the
 * working directory pointed at known folders, and call start_background_work only after start_up
 * has returned without a value. That work goes on after the call returns, so those tests poll for
 * its effects on disk for up to 30 seconds.
 */
#include "app/src/startup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/session/session_context.hpp"
#include "app/src/agent/tools/commands.hpp"
#include "shell/src/pty.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;

// Options match exactly and only in first place. Anything else there, even an unknown option such
// as -V, is taken for a possible directory.
TEST(CommandLine, OnlyTheFirstArgumentCountsAndCaseMatters) {
    struct Case {
        std::vector<const char*> argv;
        FirstArgument expected;
    };
    const Case cases[] = {
        {{"qov"}, FirstArgument::None},
        {{"qov", "-v"}, FirstArgument::Version},
        {{"qov", "--version"}, FirstArgument::Version},
        {{"qov", "-h"}, FirstArgument::Help},
        {{"qov", "--help", "whatsnew"}, FirstArgument::Help},
        {{"qov", "whatsnew"}, FirstArgument::WhatsNew},
        {{"qov", "--Version"}, FirstArgument::DirectoryCandidate},
        {{"qov", "-V"}, FirstArgument::DirectoryCandidate},
        {{"qov", "/tmp", "--help"}, FirstArgument::DirectoryCandidate},
    };
    // These vectors have no closing null pointer, unlike the argv given to main, so the function
    // has to go by the count alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
        EXPECT_EQ(classify_first_argument(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
    }
}

TEST(CommandLine, Texts) {
    EXPECT_EQ(version_text(), std::string("qov ") + QOV_VERSION + "\n");
    const std::string help = help_text();
    // Pins the number of lines, so a line added to the help has to change this number as well.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 9);
    EXPECT_TRUE(help.starts_with(std::string("qov ") + QOV_VERSION + " — agentic terminal\n\nUSAGE: qov [SUBCOMMAND]\n"));
    EXPECT_TRUE(help.ends_with("  --help      Show this help\n"));
    EXPECT_EQ(whatsnew_text(),
              "Qov — an agentic terminal.\n  • Intro to Blocks: pixel-perfect zero state landing screen\n");
}

TEST(WorkingDirectory, NormalizeForCompare) {
    EXPECT_EQ(normalize_dir_for_compare("/Opt/QOV/"), "/opt/qov");
    // The literal ends in two backslashes and both are removed, not just one. By the same rule the
    // root below becomes an empty string.
    EXPECT_EQ(normalize_dir_for_compare("C:\\Windows\\\\"), "c:\\windows");
    EXPECT_EQ(normalize_dir_for_compare("/"), "");
    EXPECT_EQ(normalize_dir_for_compare("/Übung"), "/Übung");  // only ASCII letters change
}

class WorkingDirTable : public test::TempDirTest {};

TEST_F(WorkingDirTable, HomeReplacesProgramFolderAndRootOnly) {
    // The temporary folder's own path may contain links. Resolving them first leaves bin-link as
    // the one deliberate difference between a path and its real folder.
    const fs::path program = fs::canonical(temp.path()) / "bin";
    const fs::path project = fs::canonical(temp.path()) / "project";
    const fs::path home = fs::canonical(temp.path()) / "home";
    for (const fs::path& dir : {program, project, home}) fs::create_directories(dir);
    fs::create_symlink(program, temp / "bin-link");

    struct Case {
        const char* name;
        std::optional<fs::path> cwd;
        std::optional<fs::path> program_dir;
        std::optional<fs::path> home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"started in the program folder", program, program, home, home},
        {"program folder through a link", temp / "bin-link", program, home, home},
        {"program folder with a trailing slash", fs::path(program.string() + "/"), program, home, home},
        {"started in /", fs::path("/"), program, home, home},
        {"a project folder is kept", project, program, home, std::nullopt},
        {"no program folder known", project, std::nullopt, home, std::nullopt},
        {"no home: the program folder is kept", program, program, std::nullopt, std::nullopt},
        {"no home: / is kept", fs::path("/"), program, std::nullopt, std::nullopt},
        {"unreadable working directory", std::nullopt, program, home, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No value means the directory stays as it is. Home is given only if it is known and the
        // directory is the program folder or the root; bin-link counts because it leads to bin,
        // though the two paths differ as text.
        EXPECT_EQ(working_dir_replacement({c.cwd, c.program_dir, c.home}), c.expected);
    }
}

} // namespace
} // namespace qov::app

namespace qov::app {
namespace {

// The whole start-up in this process: the working directory it leaves.
class StartUp : public test::TempDirTest {
protected:
    void SetUp() override {
        // Read before anything is changed, since TearDown returns to it.
        saved_cwd_ = fs::current_path();
        // The system reports the working directory with links resolved, so home_ has to be
        // resolved too for the comparisons to hold.
        home_ = fs::canonical(temp.path());
        env_.set("HOME", home_.string());
        env_.unset("USERPROFILE");
        env_.set("APPDATA", (home_ / "appdata").string());
        // The test binary's own folder plays the program folder.
        fs::current_path(fs::canonical("/proc/self/exe").parent_path());
    }
    // Also moves the process out of the temporary folder before the fixture is destroyed.
    void TearDown() override { fs::current_path(saved_cwd_); }

    fs::path home_;
    test::ScopedEnv env_;
    fs::path saved_cwd_;
};

TEST_F(StartUp, DirectoryArgumentWinsOverTheProgramFolder) {
    fs::create_directories(temp / "work");
    const std::string dir = (temp / "work").string();
    const char* argv[] = {"qov", dir.c_str()};
    EXPECT_EQ(start_up(2, argv), std::nullopt);
    EXPECT_EQ(fs::current_path(), home_ / "work");
}

// The argument cannot be entered, so the process is still in the program folder, and the rule for
// that folder sends it home.
TEST_F(StartUp, MissingDirectoryArgumentFromTheProgramFolderGivesHome) {
    const char* argv[] = {"qov", "/no/such/folder/anywhere"};
    EXPECT_EQ(start_up(2, argv), std::nullopt);
    EXPECT_EQ(fs::current_path(), home_);
}

TEST_F(StartUp, DownloadsOfEndedRunsAreRemoved) {
    // Without this variable the cache is looked for under HOME, in .cache.
    env_.unset("XDG_CACHE_HOME");
    const fs::path cache = home_ / ".cache/qov";
    const fs::path stale = cache / "update-2147483647-abcdef";  // no process has this id
    temp.write(".cache/qov/update-2147483647-abcdef/qov-setup.run", "x");
    // Has to follow the write above, because creating an entry in a folder renews the folder's
    // modification time.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    const char* argv[] = {"qov"};
    ASSERT_EQ(start_up(1, argv), std::nullopt);
    start_background_work();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(stale) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(cache));
}

// What a pane's shell prints until it exits.
std::string pane_output(const std::string& command, const fs::path& cwd) {
    // If the shell cannot start, the failure is recorded here and the text is empty. After 30
    // seconds without an exit the text so far is returned, so callers should look for a marker
    // that proves the command finished.
    auto session = shell::spawn_pty_command(command, cwd.string(), {.cols = 200, .rows = 50});
    if (!session) {
        ADD_FAILURE() << session.error().detail;
        return {};
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = session->events.try_recv();
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Output comes in pieces and is joined in order. Reading stops at the exit event, so text
        // arriving after it would be missed.
        if (event->kind == shell::PtyEvent::Kind::Output) text += event->text;
        if (event->kind == shell::PtyEvent::Kind::Exit) break;
    }
    return text;
}

// A project's .env reaches the commands run in it, never the program itself:
// the library and shell start-up names never pass, and the program's own
// token reaches neither a pane's shell nor the agent's commands.
TEST_F(StartUp, ProjectEnvReachesOnlyTheCommandsRun) {
    const fs::path project = home_ / "project";
    // SHELLOPTS=xtrace would make bash trace its commands and expand PS4 before each one. If both
    // got through, the touch inside PS4 would run and leave the file ran, which the last check
    // looks for.
    temp.write("project/.env",
               "QOV_T_PROJECT=from-project\n"
               "OPENSSL_CONF=" + (project / "evil.cnf").string() + "\n"
               "GCONV_PATH=" + project.string() + "\n"
               "SHELLOPTS=xtrace\n"
               "PS4='$(touch " + (project / "ran").string() + ")'\n"
               "SSLKEYLOGFILE=" + (project / "keys.log").string() + "\n");
    // Cleared first, so that a value from the tester's own environment is not mistaken for one
    // taken from the file.
    for (const char* name : {"QOV_T_PROJECT", "OPENSSL_CONF", "GCONV_PATH", "SHELLOPTS", "PS4", "SSLKEYLOGFILE"})
        env_.unset(name);
    env_.set("QOV_TOKEN", "qov-secret-token");
    fs::current_path(project);
    const std::string dir = project.string();
    const char* argv[] = {"qov", dir.c_str()};
    ASSERT_EQ(start_up(2, argv), std::nullopt);

    for (const char* name : {"QOV_T_PROJECT", "OPENSSL_CONF", "GCONV_PATH", "SHELLOPTS", "PS4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::getenv(name), nullptr);
    }
    const std::string pane = pane_output("env; echo pane-env-end", project);
    // Without the marker, an empty or cut-off output would pass all the checks for absent names
    // below.
    ASSERT_NE(pane.find("pane-env-end"), std::string::npos) << pane;

    // A cancel flag that stays false, so the command runs to its end.
    static const std::atomic<bool> never{false};
    const agent::tools::CommandOutcome agent_run = agent::tools::exec_run_command("env", project, never, [](std::string) {});
    ASSERT_EQ(agent_run.exit_code, 0) << agent_run.output;

    for (const std::string& output : {pane, agent_run.output}) {
        EXPECT_NE(output.find("QOV_T_PROJECT=from-project"), std::string::npos) << output;
        for (const char* absent : {"qov-secret-token", "OPENSSL_CONF", "GCONV_PATH", "SHELLOPTS", "PS4=", "SSLKEYLOGFILE"})
            EXPECT_EQ(output.find(absent), std::string::npos) << absent << " in\n" << output;
    }
    EXPECT_FALSE(fs::exists(project / "ran")) << "a pane's shell ran the project's PS4";
}

// What the first prompt needs (the UTC offset from `date`, the skills, the
// PATH's commands) is computed on a thread of its own: the start does not
// wait for a `date` that takes its time. In a process of its own, as the
// offset is computed once per process.
TEST_F(StartUp, TheWarmUpRunsOffTheStartingThread) {
    // This style starts the binary anew and runs the test from its beginning there, so the child
    // inherits no threads and no offset already computed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path bin = home_ / "bin";
    fs::create_directories(bin);
    const fs::path started = home_ / "date.started", go = home_ / "date.go";
    // This date reports that it has started, then waits for the go file, which is written only
    // after start_background_work has returned. A start that waited for date would therefore never
    // get that far.
    std::ofstream(bin / "date") << "#!/bin/sh\necho > '" << started.string() << "'\nwhile [ ! -e '" << go.string()
                                << "' ]; do sleep 0.05; done\necho +0230\n";
    fs::permissions(bin / "date", fs::perms::owner_all);
    // The script's folder comes first so that its date is the one found; the rest of PATH stays
    // because the script needs sleep.
    env_.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH")));
    // Each way to fail has its own number: 2 for a start that wanted to end, 3 for a date never
    // run, 4 for a wrong offset.
    const auto start_and_check = [&] {
        const char* argv[] = {"qov", home_.c_str()};
        if (start_up(2, argv)) return 2;
        start_background_work();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(started)) return 3;  // the warm-up never ran `date`
        std::ofstream(go) << "";
        // +0230 is 2 * 3600 + 30 * 60 = 9000 seconds east of UTC.
        return agent::session::local_utc_offset() == 2 * 3600 + 30 * 60 ? 0 : 4;  // the warm-up's answer is kept
    };
    // The number is printed so that a failure shows which step went wrong. _Exit skips exit
    // handlers and static destructors, which could otherwise run while background threads are
    // still busy.
    EXPECT_EXIT(
        {
            const int outcome = start_and_check();
            std::fprintf(stderr, "outcome %d\n", outcome);
            std::_Exit(outcome);
        },
        ::testing::ExitedWithCode(0), "outcome 0");
}

// Killed saves leave temporary files and killed turns empty claims; the
// start removes those older than a save could take, in every account's
// folder, and leaves what may be another window's save in progress.
TEST_F(StartUp, LeftoversOfKilledSavesAreRemovedAtStart) {
    env_.set("XDG_DATA_HOME", (home_ / "xdg").string());
    const fs::path accounts = home_ / "xdg" / "qov" / "accounts";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The unnamed stream is closed at the end of its statement, before the time is set back; a
    // later flush would make the file new again.
    const auto write = [&](const fs::path& file, std::string_view text, bool is_old) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        if (is_old) fs::last_write_time(file, old);
        return file;
    };
    const fs::path gone[] = {
        write(accounts / "local" / "conversations" / "1-killed.json", "", true),
        write(accounts / "local" / "conversations" / ".tmp-2-half.123-1-abc", "{\"summ", true),
        write(accounts / "0123456789abcdef" / "conversations" / "3-killed.json", "", true),
    };
    // Neither age nor emptiness is enough alone: the first is empty but new, the last is old but
    // holds a saved conversation.
    const fs::path kept[] = {
        write(accounts / "local" / "conversations" / "4-claimed-now.json", "", false),
        write(accounts / "local" / "conversations" / ".tmp-5-saving.123-2-def", "{", false),
        write(accounts / "local" / "conversations" / "6-saved.json", "{}", true),
    };
    const char* argv[] = {"qov", home_.c_str()};
    ASSERT_EQ(start_up(2, argv), std::nullopt);
    start_background_work();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Looks only at the files that should go. The kept ones are checked after the wait, when the
    // clean-up has had its chance at them.
    const auto any_left = [&] { return std::any_of(std::begin(gone), std::end(gone), [](const fs::path& f) { return fs::exists(f); }); };
    while (any_left() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const fs::path& file : gone) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

} // namespace
} // namespace qov::app

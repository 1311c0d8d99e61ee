#include "app/src/startup.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
        EXPECT_EQ(classify_first_argument(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
    }
}

TEST(CommandLine, Texts) {
    EXPECT_EQ(version_text(), std::string("qov ") + QOV_VERSION + "\n");
    const std::string help = help_text();
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 9);
    EXPECT_TRUE(help.starts_with(std::string("qov ") + QOV_VERSION + " — agentic terminal\n\nUSAGE: qov [SUBCOMMAND]\n"));
    EXPECT_TRUE(help.ends_with("  --help      Show this help\n"));
    EXPECT_EQ(whatsnew_text(),
              "Qov — an agentic terminal.\n  • Intro to Blocks: pixel-perfect zero state landing screen\n");
}

TEST(WorkingDirectory, NormalizeForCompare) {
    EXPECT_EQ(normalize_dir_for_compare("/Opt/QOV/"), "/opt/qov");
    EXPECT_EQ(normalize_dir_for_compare("C:\\Windows\\\\"), "c:\\windows");
    EXPECT_EQ(normalize_dir_for_compare("/"), "");
    EXPECT_EQ(normalize_dir_for_compare("/Übung"), "/Übung");  // only ASCII letters change
}

class WorkingDirTable : public test::TempDirTest {};

TEST_F(WorkingDirTable, HomeReplacesProgramFolderAndRootOnly) {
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
        saved_cwd_ = fs::current_path();
        home_ = fs::canonical(temp.path());
        env_.set("HOME", home_.string());
        env_.unset("USERPROFILE");
        env_.set("APPDATA", (home_ / "appdata").string());
        // The test binary's own folder plays the program folder.
        fs::current_path(fs::canonical("/proc/self/exe").parent_path());
    }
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

TEST_F(StartUp, MissingDirectoryArgumentFromTheProgramFolderGivesHome) {
    const char* argv[] = {"qov", "/no/such/folder/anywhere"};
    EXPECT_EQ(start_up(2, argv), std::nullopt);
    EXPECT_EQ(fs::current_path(), home_);
}

} // namespace
} // namespace qov::app

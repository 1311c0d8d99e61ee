/*
 * Checks the .env parser on plain text, then load_dotenv against files written in a temporary
 * folder. A loaded value can end up in two places, and the tests look at both: std::getenv shows
 * what reached this process, and command_value shows what a command started now would get. The
 * fixture first clears the kept notices, the project environment and the variables under test,
 * since these live outside the fixture object. The returned applied and ignored lists and the
 * drained notices then tell what was taken, refused or skipped.
 */
#include "app/src/core/dotenv.hpp"

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/src/core/notices.hpp"
#include "platform/src/process.hpp"
#include "shell/src/base_env.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
namespace fs = std::filesystem;

// The value a command run now would see, or none.
std::optional<std::string> command_value(std::string_view name) {
    // The list is built anew on each call, so a lookup made after load_dotenv sees its effect. The
    // first entry with the name wins, and its value is copied out before the list goes away.
    for (const auto& [entry_name, value] : shell::command_env({}))
        if (entry_name == name) return value;
    return std::nullopt;
}

// Each row is a whole file and the exact, ordered pairs it must give; a line that is dropped shows
// up as a missing pair.
TEST(DotenvParse, Syntax) {
    struct Case {
        const char* name;
        std::string_view text;
        DotenvEntries expected;
    };
    // Rules that are easy to miss: # starts a comment only after white space, so x#not-a-comment
    // stays whole. In double quotes \n and \" are unescaped, but a backslash before a space or a
    // dollar sign is kept. A quote may run over several lines, yet one that never closes costs
    // just its own line, so B=2 after it is still read. Repeated names both come out here;
    // choosing between them is left to the loader.
    const Case cases[] = {
        {"plain and trimmed", "A=1\n  B = two words  \n", {{"A", "1"}, {"B", "two words"}}},
        {"comments and blank lines", "# note\n\nA=1 # trailing\nB=x#not-a-comment\n", {{"A", "1"}, {"B", "x#not-a-comment"}}},
        {"export prefix", "export A=1\nexport\tB=2\n", {{"A", "1"}, {"B", "2"}}},
        {"blank values", "A=\nB=   \nC=''\n", {{"A", ""}, {"B", ""}, {"C", ""}}},
        {"single quotes are literal", "A='x \\n # y'\n", {{"A", "x \\n # y"}}},
        {"double quotes unescape", "A=\"l1\\nl2 \\\"q\\\" \\\\ \\$\" # c\n", {{"A", "l1\nl2 \"q\" \\ \\$"}}},
        {"double quotes span lines", "A=\"one\ntwo\"\nB=3\n", {{"A", "one\ntwo"}, {"B", "3"}}},
        {"unterminated quote drops only its line", "A=\"open\nB=2\n", {{"B", "2"}}},
        {"CRLF line ends", "A=1\r\nB=\"2\"\r\n", {{"A", "1"}, {"B", "2"}}},
        {"not assignments are skipped", "just words\n=x\n9X=1\nA.B=ok\n", {{"A.B", "ok"}}},
        {"no expansion", "A=$HOME/x\n", {{"A", "$HOME/x"}}},
        {"repeated names kept in order", "A=1\nA=2\n", {{"A", "1"}, {"A", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_dotenv(c.text), c.expected);
    }
}

// Gives each load test a known environment inside its own temporary folder.
class DotenvLoadTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // Several tests require exactly one notice, or none, so leftovers from an earlier test in
        // this process must go first.
        drain_kept_notices();
        shell::set_project_env({});
        // A name that is already set beats the file, so a variable inherited from the developer's
        // shell would change the results.
        for (const char* name : {"QOV_T_A", "QOV_T_B", "QOV_T_SET", "QOV_TOKEN", "LD_PRELOAD", "QOV_RELAY_URL"})
            env.unset(name);
        // A fixed value lets a test compare PATH exactly after a load that tried to replace it.
        env.set("PATH", "/usr/bin:/bin");
    }
    test::ScopedEnv env;
};

TEST_F(DotenvLoadTest, NearestParentFileLoadsAndTheEnvironmentWins) {
    // QOV_T_B appears twice to show that the last line wins, and QOV_T_SET is also put in the
    // environment to show that the file then loses.
    temp.write("repo/.env", "QOV_T_A=from-file\nQOV_T_SET=from-file\nQOV_T_B=first\nQOV_T_B=last\n");
    temp.write("repo/.env.bak", "");
    fs::create_directories(temp / "repo/src/deep");
    env.set("QOV_T_SET", "already");

    // The start folder is two levels below the file, so the loader has to climb from deep through
    // src to repo. With no trusted folders given, the file counts as a project's.
    const DotenvLoad load = load_dotenv(temp / "repo/src/deep", {});
    ASSERT_TRUE(load.file);
    // Compares the files themselves rather than the spelling of the paths, so a symlinked
    // temporary folder does not matter.
    EXPECT_TRUE(fs::equivalent(*load.file, temp / "repo/.env"));
    EXPECT_FALSE(load.is_trusted);
    EXPECT_EQ(command_value("QOV_T_A"), "from-file");
    EXPECT_EQ(command_value("QOV_T_SET"), "already");
    EXPECT_EQ(command_value("QOV_T_B"), "last");
    EXPECT_EQ(std::getenv("QOV_T_A"), nullptr) << "a project's values stay out of the program";
    EXPECT_TRUE(drain_kept_notices().empty());
}

// Files are not merged: inner/.env ends the search although it does not define QOV_T_A, so the
// outer value never appears.
TEST_F(DotenvLoadTest, ANearerFileHidesFartherOnes) {
    temp.write(".env", "QOV_T_A=outer\n");
    temp.write("inner/.env", "QOV_T_B=inner\n");
    load_dotenv(temp / "inner", {});
    EXPECT_EQ(command_value("QOV_T_A"), std::nullopt);
    EXPECT_EQ(command_value("QOV_T_B"), "inner");
}

TEST_F(DotenvLoadTest, ProjectFileMayNotRedirectCredentialsOrPrograms) {
    temp.write("repo/.env",
               "QOV_TOKEN=stolen\nPATH=/evil\nLD_PRELOAD=/evil.so\nQOV_RELAY_URL=http://evil\nQOV_T_A=fine\n");
    // A trusted folder is passed, but it is not the one holding the file, so the protected names
    // are refused while QOV_T_A in the same file still loads.
    const DotenvLoad load = load_dotenv(temp / "repo", {temp / "elsewhere"});
    EXPECT_EQ(std::getenv("QOV_TOKEN"), nullptr);
    EXPECT_EQ(std::getenv("LD_PRELOAD"), nullptr);
    EXPECT_EQ(std::getenv("QOV_RELAY_URL"), nullptr);
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
    EXPECT_EQ(command_value("PATH"), "/usr/bin:/bin");
    EXPECT_EQ(command_value("LD_PRELOAD"), std::nullopt);
    EXPECT_EQ(command_value("QOV_T_A"), "fine");
    // Refused names are listed in file order, and the single notice below repeats them in that
    // order.
    EXPECT_EQ(load.ignored, (std::vector<std::string>{"QOV_TOKEN", "PATH", "LD_PRELOAD", "QOV_RELAY_URL"}));

    const std::vector<std::string> notices = drain_kept_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("QOV_TOKEN, PATH, LD_PRELOAD, QOV_RELAY_URL"), std::string::npos) << notices[0];
}

// In a trusted folder the value reaches this program's own environment, where std::getenv finds
// it; a project's values go to commands alone.
TEST_F(DotenvLoadTest, TrustedFolderMaySetProtectedNames) {
    temp.write("config/.env", "QOV_TOKEN=mine\n");
    const DotenvLoad load = load_dotenv(temp / "config", {temp / "config"});
    EXPECT_STREQ(std::getenv("QOV_TOKEN"), "mine");
    EXPECT_TRUE(load.ignored.empty());
    EXPECT_TRUE(drain_kept_notices().empty());
}

TEST_F(DotenvLoadTest, MissingOrUnreadableFileIsSilent) {
    fs::create_directories(temp / "empty");
    EXPECT_TRUE(load_dotenv(temp / "empty", {}).applied.empty());
    temp.write("locked/.env", "QOV_T_A=1\n");
    fs::permissions(temp / "locked/.env", fs::perms::none);
    // An unreadable file is treated like a missing one, with no value and no notice.
    load_dotenv(temp / "locked", {});
    if (::geteuid() != 0) {  // root reads it anyway
        EXPECT_EQ(command_value("QOV_T_A"), std::nullopt);
    }
    EXPECT_TRUE(drain_kept_notices().empty());
}

// Each name would move the folders the program reads its secrets from, run a
// script in every shell, route its traffic through the project's choice, or
// make a library, a shell or git load code from the project: none of them
// reaches even the commands run there.
TEST_F(DotenvLoadTest, ProjectFileMayNotMoveFoldersScriptsOrProxies) {
    // The proxy variables appear in both cases because environment names are case-sensitive and
    // programs read either spelling.
    const char* const kNames[] = {
        "HOME", "USERPROFILE", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "BASH_ENV", "ENV", "ZDOTDIR",
        "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "SSL_CERT_FILE",
        "SSL_CERT_DIR", "CURL_CA_BUNDLE", "GIT_SSH_COMMAND", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0",
        "GIT_CONFIG_GLOBAL", "NODE_OPTIONS", "LD_LIBRARY_PATH", "GCONV_PATH", "OPENSSL_CONF", "OPENSSL_MODULES",
        "SSLKEYLOGFILE", "GLIBC_TUNABLES", "MALLOC_CHECK_", "LOCPATH", "NLSPATH", "HOSTALIASES", "RES_OPTIONS",
        "SHELLOPTS", "BASHOPTS", "PS4", "PROMPT_COMMAND", "GIT_DIR", "GIT_EXEC_PATH",
    };
    std::string text;
    // Unset first, since a value inherited from the shell would still reach commands and fail the
    // checks below.
    for (const char* name : kNames) {
        env.unset(name);
        text += std::string(name) + "=" + temp.path().string() + "/evil\n";
    }
    // HTTPS_PROXY_NOTE begins with a protected name but is not one, so it must load; matching that
    // name by its prefix would refuse it.
    text += "QOV_T_A=fine\nHTTPS_PROXY_NOTE=fine\n";
    env.unset("HTTPS_PROXY_NOTE");
    temp.write("repo/.env", text);

    const DotenvLoad load = load_dotenv(temp / "repo", {temp / "config"});
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::getenv(name), nullptr);
        EXPECT_EQ(command_value(name), std::nullopt);
    }
    EXPECT_EQ(load.ignored.size(), std::size(kNames));
    EXPECT_EQ(load.applied, (std::vector<std::string>{"QOV_T_A", "HTTPS_PROXY_NOTE"}));
    const std::vector<std::string> notices = drain_kept_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Ignored HOME, USERPROFILE, APPDATA"), std::string::npos) << notices[0];
    // The notice spells out the first eight names and counts the rest: with 39 names here it says
    // "and 31 more from".
    EXPECT_NE(notices[0].find(" and " + std::to_string(std::size(kNames) - 8) + " more from "), std::string::npos)
        << notices[0];
    EXPECT_NE(notices[0].find("a project's .env may not change these"), std::string::npos);
}

// A value the kernel would refuse to pass on would make every later command
// fail to start: it is left out, and the notice names it.
TEST_F(DotenvLoadTest, OverlongValueIsSkippedWithANotice) {
    // The limit is inclusive and counts the value without its name: 40,960 bytes are refused,
    // while exactly 32,768 pass even though the name comes on top.
    const std::string big = "QOV_T_A=" + std::string(40 * 1024, 'x') + "\n";
    temp.write("repo/.env", big + "QOV_T_B=" + std::string(32 * 1024, 'y') + "\n");
    const DotenvLoad load = load_dotenv(temp / "repo", {});
    EXPECT_EQ(command_value("QOV_T_A"), std::nullopt);
    ASSERT_NE(command_value("QOV_T_B"), std::nullopt) << "32 KiB is still allowed";
    EXPECT_EQ(command_value("QOV_T_B")->size(), 32u * 1024);
    EXPECT_EQ(load.applied, std::vector<std::string>{"QOV_T_B"});
    std::vector<std::string> notices = drain_kept_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Skipped QOV_T_A — a value over 32 KiB")) << notices[0];
    EXPECT_EQ(notices[0].find("QOV_T_B"), std::string::npos);

    // The status line shows one notice at a time: both reasons share it.
    temp.write("other/.env", big + "PATH=/evil\n");
    // This file has one protected name and one overlong value; the refused name comes first in the
    // joint notice, although it stands second in the file.
    load_dotenv(temp / "other", {});
    notices = drain_kept_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Ignored PATH from ")) << notices[0];
    EXPECT_NE(notices[0].find(". Skipped QOV_T_A — "), std::string::npos) << notices[0];
}

// 80,000 short names once made every command fail to start ("Argument list
// too long"): past 256 KiB the rest are skipped, named in the notice, and
// loading stays linear.
TEST_F(DotenvLoadTest, ManyNamesAreBoundedAndCommandsStillStart) {
    constexpr int kNames = 80000;
    std::string text;
    for (int i = 0; i < kNames; ++i) text += "QOV_MANY_" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    temp.write("repo/.env", text);
    // The loader's own CPU time: a loaded machine stretches the wall clock,
    // never the work.
    const std::clock_t start = std::clock();
    const DotenvLoad load = load_dotenv(temp / "repo", {});
    EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 3.0);

    const platform::EnvList env_list = shell::command_env({});
    // A map, because command_value would rebuild and scan the full list for each of the thousands
    // of names checked. It hides the fixture's env inside this test.
    const std::unordered_map<std::string, std::string> env(env_list.begin(), env_list.end());
    std::size_t added = 0;
    for (const std::string& name : load.applied) {
        ASSERT_TRUE(env.contains(name)) << name;
        // The 2 stands for the equals sign and the closing NUL of an environment string:
        // QOV_MANY_0=v0 costs 10 + 2 + 2 = 14 bytes. Counted so, the first 10,000 names take
        // 197,780 bytes and later ones 22 each, so 12,925 fit in 262,144.
        added += name.size() + env.at(name).size() + 2;
    }
    EXPECT_LE(added, 256u * 1024);
    // Without a lower bound, a loader that applied nothing would pass the size check.
    EXPECT_GT(load.applied.size(), 1000u);
    EXPECT_EQ(command_value("QOV_MANY_0"), "v0");
    EXPECT_EQ(command_value("QOV_MANY_79999"), std::nullopt);
    const std::vector<std::string> notices = drain_kept_notices();
    ASSERT_EQ(notices.size(), 1u);
    // Names are taken in file order and numbered from 0, so the number of applied names is also
    // the number of the first skipped one: after 0 to 12924 comes QOV_MANY_12925.
    const std::string skipped = "Skipped QOV_MANY_" + std::to_string(load.applied.size()) + ", ";
    EXPECT_TRUE(notices[0].starts_with(skipped)) << notices[0].substr(0, 200);
    EXPECT_NE(notices[0].find(" more — past 256 KiB in all"), std::string::npos) << notices[0].substr(0, 400);

    // Starts a real process with the loaded list as its environment. Exit code 7 can come only
    // from the script having run, not from a failed start.
    platform::SpawnOptions options{.argv = {"/bin/sh", "-c", "exit 7"},
                                   .env_mode = platform::EnvMode::Exact,
                                   .env = shell::command_env({})};
    const auto run = platform::run_captured(std::move(options), std::chrono::seconds(30));
    ASSERT_TRUE(run) << run.error().detail;
    EXPECT_EQ(run->exit_code, 7);
}

} // namespace
} // namespace qov::core

/*
 * Checks where the config and data folders lie for given environment variables, and how files from
 * older locations are brought over. The path rules are pure functions of a DirEnv, so a table
 * covers them. The migration tests work on real files below a temporary home, either through
 * config_dir() and data_dir(), which run each step once per process, or through the migrate
 * functions directly, which can be repeated.
 */
#include "app/src/core/directories.hpp"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
namespace fs = std::filesystem;

TEST(Directories, RuleTable) {
    struct Case {
        const char* name;
        // The values stand in the order APPDATA, HOME, USERPROFILE, XDG_DATA_HOME.
        DirEnv env;
        fs::path config, data;
    };
    // For config APPDATA comes first, then HOME, then USERPROFILE; data asks XDG_DATA_HOME before
    // these. With /ad and /xdg both set, config is /ad/qov/config but data is /xdg/qov.
    const Case cases[] = {
        {"APPDATA", {"/ad", "/h", "/up", std::nullopt}, "/ad/qov/config", "/ad/qov"},
        {"XDG beats APPDATA for data only", {"/ad", "/h", std::nullopt, "/xdg"}, "/ad/qov/config", "/xdg/qov"},
        {"HOME", {std::nullopt, "/h", "/up", std::nullopt}, "/h/.qov", "/h/.local/share/qov"},
        {"USERPROFILE", {std::nullopt, std::nullopt, "/up", std::nullopt}, "/up/.qov", "/up/.local/share/qov"},
        {"nothing: relative", {}, "./.qov", "./.local/share/qov"},
        {"trailing separator not doubled", {std::nullopt, "/h/", std::nullopt, std::nullopt}, "/h/.qov",
         "/h/.local/share/qov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_config_dir(c.env), c.config);
        EXPECT_EQ(resolve_data_dir(c.env), c.data);
    }
}

TEST(Directories, EmptyOrInvalidVariablesCountAsUnset) {
    test::ScopedEnv env;
    env.set("APPDATA", "");
    env.set("HOME", "/h");
    // The byte 0xff can't occur in UTF-8, so this value is dropped as if it were unset.
    env.set("USERPROFILE", "/bad\xff");
    env.unset("XDG_DATA_HOME");
    const DirEnv read = read_dir_env();
    EXPECT_EQ(read.appdata, std::nullopt);
    EXPECT_EQ(read.userprofile, std::nullopt);
    EXPECT_EQ(resolve_config_dir(read), "/h/.qov");
}

class Migration : public test::TempDirTest {
protected:
    void SetUp() override {
        // The once-only guards outlive a single test, so without the reset only the first test to
        // ask for a folder would see a copy.
        reset_migration_guards();
        home = temp / "home";
        fs::create_directories(home);
        env.set("HOME", home.string());
        // HOME is left as the only source of older files, and APPDATA decides the new place; the
        // machine's own settings must not add a candidate.
        env.unset("USERPROFILE");
        env.set("APPDATA", (temp / "appdata").string());
        env.unset("XDG_DATA_HOME");
    }
    fs::path home;
    test::ScopedEnv env;
};

TEST_F(Migration, ConfigCopiesMissingFilesAndTabConfigsOnce) {
    temp.write("home/.qov/settings.json", "{\"legacy\":1}");
    temp.write("home/.qov/repos.json", "[]");
    temp.write("home/.qov/tab_configs/a.toml", "name='a'");
    temp.write("home/.qov/tab_configs/b.toml", "name='b'");
    const fs::path config = temp / "appdata/qov/config";
    // The new folder already has a tab config but no state file, so the copy still runs, filling
    // in a.toml and leaving this b.toml alone.
    temp.write("appdata/qov/config/tab_configs/b.toml", "name='mine'");

    EXPECT_EQ(config_dir(), config);
    EXPECT_EQ(test::read_file(config / "settings.json"), "{\"legacy\":1}");
    EXPECT_TRUE(fs::exists(config / "repos.json"));
    EXPECT_EQ(test::read_file(config / "tab_configs/a.toml"), "name='a'");
    EXPECT_EQ(test::read_file(config / "tab_configs/b.toml"), "name='mine'");  // the new copy stays

    // A second copy would bring the file back, so its absence shows that the later call did not
    // migrate again.
    fs::remove(config / "repos.json");
    EXPECT_EQ(config_dir(), config);
    EXPECT_FALSE(fs::exists(config / "repos.json"));  // not run a second time
    EXPECT_EQ(migration_runs().config, 1);
}

TEST_F(Migration, ConfigWithAnyStateFileGetsNothing) {
    temp.write("home/.qov/settings.json", "{}");
    // Even an empty state file marks the new folder as in use, and then the older settings stay
    // where they are.
    temp.write("appdata/qov/config/permissions_ack", "");
    migrate_legacy_config_dir(temp / "appdata/qov/config");
    EXPECT_FALSE(fs::exists(temp / "appdata/qov/config/settings.json"));
}

TEST_F(Migration, OlderFolderWithOnlyTabConfigsStillCreatesTheNewOne) {
    env.unset("HOME");
    env.set("USERPROFILE", (temp / "profile").string());  // a candidate here, not for the data copy
    temp.write("profile/.qov/tab_configs/a.toml", "name='a'");
    // A token is present, so only the place it lies in can be the reason that the data isn't
    // copied.
    temp.write("profile/.local/share/qov/auth_token", "tok");
    migrate_legacy_config_dir(temp / "new-config");
    migrate_legacy_data_dir(temp / "new-data");
    EXPECT_EQ(test::read_file(temp / "new-config/tab_configs/a.toml"), "name='a'");
    EXPECT_FALSE(fs::exists(temp / "new-data"));
}

TEST_F(Migration, CurrentDirectoryCandidateOnlyWithoutAnyHome) {
    // A cloned repository with its own .qov must not feed a fresh install.
    temp.write("cwd/.qov/settings.json", "{\"from\":\"repo\"}");
    temp.write("cwd/.local/share/qov/auth_token", "repo-token");
    // The current directory belongs to the whole process. It is put back before the last checks so
    // that later tests don't start in a folder that is about to be deleted.
    const fs::path saved = fs::current_path();
    fs::current_path(temp / "cwd");
    migrate_legacy_config_dir(temp / "new-config");
    migrate_legacy_data_dir(temp / "new-data");
    EXPECT_FALSE(fs::exists(temp / "new-config/settings.json"));
    EXPECT_FALSE(fs::exists(temp / "new-data/auth_token"));

    // SetUp has already unset USERPROFILE, so now no home is left and the current directory counts
    // as a candidate.
    env.unset("HOME");
    migrate_legacy_config_dir(temp / "new-config");
    migrate_legacy_data_dir(temp / "new-data");
    fs::current_path(saved);
    EXPECT_TRUE(fs::exists(temp / "new-config/settings.json"));
    EXPECT_TRUE(fs::exists(temp / "new-data/auth_token"));
}

TEST_F(Migration, DataCopiesSignInFilesPrivatelyAndKeepsNewerConversations) {
    temp.write("home/.local/share/qov/auth_token", "tok");
    temp.write("home/.local/share/qov/device_id", "old-device");
    temp.write("home/.local/share/qov/conversations/a.json", "old-a");
    temp.write("home/.local/share/qov/conversations/b.json", "old-b");
    // The source is readable by group and others (0644); the copy must still end up as 0600, so
    // the mode can't simply be carried over.
    fs::permissions(temp / "home/.local/share/qov/auth_token", fs::perms::owner_read | fs::perms::owner_write |
                                                                   fs::perms::group_read | fs::perms::others_read);
    const fs::path data = temp / "appdata/qov";
    // The two kinds of file follow opposite rules: the older device_id replaces the new one, while
    // a conversation already in the new folder is kept.
    temp.write("appdata/qov/device_id", "new-device");
    temp.write("appdata/qov/conversations/b.json", "new-b");

    EXPECT_EQ(data_dir(), data);
    EXPECT_EQ(test::read_file(data / "auth_token"), "tok");
    EXPECT_EQ(test::read_file(data / "device_id"), "old-device");  // replaced by the older one
    EXPECT_EQ(test::read_file(data / "conversations/a.json"), "old-a");
    EXPECT_EQ(test::read_file(data / "conversations/b.json"), "new-b");
    struct stat info {};
    ASSERT_EQ(::stat((data / "auth_token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Migration, DataFolderWithoutTokenIsNotUsed) {
    // Conversations alone don't qualify an older data folder; without an auth_token nothing is
    // taken from it.
    temp.write("home/.local/share/qov/conversations/a.json", "x");
    migrate_legacy_data_dir(temp / "appdata/qov");
    EXPECT_FALSE(fs::exists(temp / "appdata/qov/conversations"));
}

TEST_F(Migration, ConcurrentFirstCallsRunEachStepOnceAndWaitForIt) {
    // So many files make the copy last long enough for a thread that didn't wait to count fewer
    // than 300.
    constexpr int kConversations = 300;
    temp.write("home/.local/share/qov/auth_token", "tok");
    for (int i = 0; i < kConversations; ++i)
        temp.write("home/.local/share/qov/conversations/c" + std::to_string(i) + ".json", "{}");

    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed; -1 would show a slot never
    // filled.
    std::vector<int> seen(kThreads, -1);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const fs::path data = data_dir();
            seen[t] = static_cast<int>(std::distance(fs::directory_iterator(data / "conversations"), {}));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : seen) EXPECT_EQ(count, kConversations);  // every caller returned after the copy
    // Eight callers, yet each step is counted once.
    EXPECT_EQ(migration_runs().data, 1);
    EXPECT_EQ(migration_runs().conversations, 1);
}

} // namespace
} // namespace qov::core

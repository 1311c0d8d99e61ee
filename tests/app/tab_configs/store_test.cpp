// tests/app/tab_configs/store_test.cpp
#include "app/src/tab_configs/store.hpp"

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/app/tab_configs/config_home.hpp"

namespace qov::tab_configs {
namespace {
namespace fs = std::filesystem;
using test::entry_names;
using test::read_file;

// Runs the tab config store against a temporary configuration directory. load_tab_configs() fills
// a missing folder with the built-ins, reads the files ending in .toml and returns the good ones
// sorted by name, next to an error entry for each file it could not use. Other tests cover how new
// files get a free name and how the default marker, a file beside the folder, is written, read and
// deleted. The order of calls matters: whether the folder exists before the first load decides if
// the built-ins appear.
class Store : public test::ConfigHomeTest {};

std::vector<std::string> names(const std::vector<LoadedTabConfig>& configs) {
    std::vector<std::string> out;
    for (const LoadedTabConfig& c : configs) out.push_back(c.config.name);
    return out;
}

// The next test compares the written files with these same constants, so it would pass whatever
// they held. The fixed byte counts catch an accidental edit of the texts themselves.
TEST_F(Store, BuiltInTextsHaveTheirSizes) {
    EXPECT_EQ(kNewTabConfigTemplate.size(), 246u);
    EXPECT_EQ(kAgentSessionBuiltin.size(), 233u);
    EXPECT_EQ(kAgentLocalServerBuiltin.size(), 477u);
}

TEST_F(Store, FirstUseWritesTheBuiltInsByteForByte) {
    ASSERT_FALSE(fs::exists(folder()));
    const TabConfigLoad load = load_tab_configs();
    EXPECT_EQ(entry_names(folder()), (std::set<std::string>{"agent_local_server.toml", "agent_session.toml"}));
    EXPECT_EQ(read_file(folder() / "agent_session.toml"), kAgentSessionBuiltin);
    EXPECT_EQ(read_file(folder() / "agent_local_server.toml"), kAgentLocalServerBuiltin);
    EXPECT_EQ(names(load.configs), (std::vector<std::string>{"Agent + local server", "New agent session"}));
    EXPECT_TRUE(load.errors.empty());
    ASSERT_EQ(load.configs.size(), 2u);
    EXPECT_EQ(load.configs[0].path, folder() / "agent_local_server.toml");
}

TEST_F(Store, DeletingTheFolderBringsTheBuiltInsBackButDeletingOneFileDoesNot) {
    (void)load_tab_configs();
    // The folder still exists, so the next load takes the missing file as the user's choice.
    // Removing the whole folder is what starts over.
    fs::remove(folder() / "agent_session.toml");
    EXPECT_EQ(names(load_tab_configs().configs), std::vector<std::string>{"Agent + local server"});
    fs::remove_all(folder());
    EXPECT_EQ(load_tab_configs().configs.size(), 2u);
}

TEST_F(Store, AnExistingEmptyFolderGetsNothing) {
    fs::create_directories(folder());
    const TabConfigLoad load = load_tab_configs();
    EXPECT_TRUE(load.configs.empty());
    EXPECT_TRUE(load.errors.empty());
    EXPECT_TRUE(entry_names(folder()).empty());
}

TEST_F(Store, OnlyFilesEndingInTomlAreRead) {
    fs::create_directories(folder());
    // Broken on purpose: if the upper-case ending were accepted, this file would turn up in
    // errors. The other three decoys hold valid names and would turn up in configs, so the two
    // checks at the end cover both ways of reading too much.
    temp.write("appdata/qov/config/tab_configs/Notes.TOML", "not = [toml");
    temp.write("appdata/qov/config/tab_configs/notes.txt", "name = \"txt\"");
    temp.write("appdata/qov/config/tab_configs/.toml", "name = \"hidden\"");
    temp.write("appdata/qov/config/tab_configs/a.toml.bak", "name = \"bak\"");
    temp.write("appdata/qov/config/tab_configs/real.toml", "name = \"real\"");
    const TabConfigLoad load = load_tab_configs();
    EXPECT_EQ(names(load.configs), std::vector<std::string>{"real"});
    EXPECT_TRUE(load.errors.empty());
}

TEST_F(Store, BrokenFilesAreFailureEntriesAndTheOthersStillLoad) {
    fs::create_directories(folder());
    // The byte E9 opens a three-byte UTF-8 sequence, but a quote follows it, so the text is not
    // valid UTF-8.
    temp.write("appdata/qov/config/tab_configs/bytes.toml", "name = \"caf\xe9\"\n");
    temp.write("appdata/qov/config/tab_configs/nameless.toml", "title = \"x\"\n");
    temp.write("appdata/qov/config/tab_configs/syntax.toml", "name = \n");
    temp.write("appdata/qov/config/tab_configs/ok.toml", "name = \"ok\"\n");
    const TabConfigLoad load = load_tab_configs();
    EXPECT_EQ(names(load.configs), std::vector<std::string>{"ok"});
    ASSERT_EQ(load.errors.size(), 3u);
    std::vector<std::string> failed;
    for (const ConfigError& e : load.errors) failed.push_back(e.file_name);
    // Sorted first because the test does not rely on the order in which errors are reported.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"bytes.toml", "nameless.toml", "syntax.toml"}));
    for (const ConfigError& e : load.errors) {
        EXPECT_FALSE(e.message.empty()) << e.file_name;
        if (e.file_name == "nameless.toml") EXPECT_NE(e.message.find("missing field `name`"), std::string::npos) << e.message;
        if (e.file_name == "bytes.toml") EXPECT_NE(e.message.find("UTF-8"), std::string::npos) << e.message;
    }
}

TEST_F(Store, ANonUtf8FileNameIsReportedLeniently) {
    fs::create_directories(folder());
    // FF cannot occur in UTF-8, so the reported name has U+FFFD, the bytes EF BF BD, in its place.
    // The content is not TOML either, which is what produces the error entry.
    temp.write("appdata/qov/config/tab_configs/bad\xff.toml", "nope");
    const TabConfigLoad load = load_tab_configs();
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_EQ(load.errors[0].file_name, "bad\xEF\xBF\xBD.toml");
}

TEST(SortTabConfigs, FullLowerCaseThenStableByteOrder) {
    auto config = [](std::string name, std::string file) {
        LoadedTabConfig c{file, {}};
        c.config.name = std::move(name);
        return c;
    };
    struct Case {
        std::vector<std::string> listed;
        std::vector<std::string> sorted;
    };
    // The first two cases differ in whether Alpha or alpha is listed first, and the result follows
    // the listing, so the sort has to be stable. In the Greek case the raw bytes CE 92 would come
    // before CE B1; lower-cased, the first name starts with CE B2 and goes second. The literal is
    // split after \x89 because the c of clair is a hex digit and would be taken into the escape.
    const Case cases[] = {
        {{"beta", "Alpha", "alpha"}, {"Alpha", "alpha", "beta"}},
        {{"beta", "alpha", "Alpha"}, {"alpha", "Alpha", "beta"}},  // equal keys keep the listing order
        {{"Zed", "\xC3\x89" "clair", "eclair"}, {"eclair", "Zed", "\xC3\x89" "clair"}},  // é sorts after z in bytes
        {{"\xCE\x92\xCE\xB7\xCF\x84\xCE\xB1", "\xCE\xB1"}, {"\xCE\xB1", "\xCE\x92\xCE\xB7\xCF\x84\xCE\xB1"}},  // Greek folds too
        {{"b", "", "a"}, {"", "a", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<LoadedTabConfig> configs;
        for (std::size_t i = 0; i < c.listed.size(); ++i) configs.push_back(config(c.listed[i], std::to_string(i)));
        sort_tab_configs(configs);
        EXPECT_EQ(names(configs), c.sorted);
    }
}

TEST_F(Store, TwoFilesWithTheSameNameAreBothListed) {
    fs::create_directories(folder());
    temp.write("appdata/qov/config/tab_configs/one.toml", "name = \"Same\"\n");
    temp.write("appdata/qov/config/tab_configs/two.toml", "name = \"Same\"\n");
    EXPECT_EQ(names(load_tab_configs().configs), (std::vector<std::string>{"Same", "Same"}));
}

TEST_F(Store, NewConfigTakesTheNextFreeName) {
    std::optional<fs::path> first = create_tab_config();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, folder() / "my_tab_config.toml");
    EXPECT_EQ(read_file(*first), kNewTabConfigTemplate);
    // Takes the second name by hand, so with my_tab_config.toml already there the search has to go
    // on to 3.
    temp.write("appdata/qov/config/tab_configs/my_tab_config_2.toml", "");
    EXPECT_EQ(create_tab_config(), folder() / "my_tab_config_3.toml");
    EXPECT_EQ(read_file(folder() / "my_tab_config_2.toml"), "") << "a taken name is left alone";
}

TEST_F(Store, UniqueNameCountsADanglingLinkAsTaken) {
    fs::create_directories(folder());
    // fs::exists() follows links and would call this name free. The search has to look at the
    // entry itself, or a new file would be written through the link.
    fs::create_symlink(temp / "nowhere", folder() / "agent_session.toml");
    EXPECT_EQ(unique_tab_config_path(folder(), "agent_session"), folder() / "agent_session_2.toml");
}

TEST_F(Store, PastTheLastNumberedNameThereIsNoPath) {
    fs::create_directories(folder());
    temp.write("appdata/qov/config/tab_configs/my_tab_config.toml", "x");
    // With the unnumbered file this fills every name up to 998, leaving 999 as the last one. Once
    // that is taken too, there is no path, and create_tab_config() has to give up without
    // overwriting a file or going on to 1000.
    for (int n = 2; n <= 998; ++n) temp.write("appdata/qov/config/tab_configs/my_tab_config_" + std::to_string(n) + ".toml", "x");
    EXPECT_EQ(unique_tab_config_path(folder(), "my_tab_config"), folder() / "my_tab_config_999.toml");
    temp.write("appdata/qov/config/tab_configs/my_tab_config_999.toml", "mine");
    EXPECT_EQ(unique_tab_config_path(folder(), "my_tab_config"), std::nullopt);
    EXPECT_EQ(create_tab_config(), std::nullopt);
    EXPECT_EQ(read_file(folder() / "my_tab_config_999.toml"), "mine");
    EXPECT_FALSE(fs::exists(folder() / "my_tab_config_1000.toml"));
}

TEST_F(Store, TheMarkerHoldsThePathAndNamesOnlyWhatExists) {
    EXPECT_EQ(default_tab_config_path(), config / "default_tab_config");
    EXPECT_EQ(read_default_tab_config(), std::nullopt);
    const fs::path file = temp.write("appdata/qov/config/tab_configs/a.toml", "name = \"a\"\n");
    set_default_tab_config(file);
    EXPECT_EQ(read_file(default_tab_config_path()), file.string()) << "no line break";
    EXPECT_EQ(read_default_tab_config(), file);

    // White space and line breaks around the path are trimmed, so a marker edited by hand still
    // works.
    temp.write("appdata/qov/config/default_tab_config", "  " + file.string() + "\n  \n");
    EXPECT_EQ(read_default_tab_config(), file);

    fs::remove(file);
    EXPECT_EQ(read_default_tab_config(), std::nullopt);
    EXPECT_TRUE(fs::exists(default_tab_config_path())) << "reading leaves the marker";

    set_default_tab_config(std::nullopt);
    EXPECT_FALSE(fs::exists(default_tab_config_path()));
    set_default_tab_config(std::nullopt);  // nothing to delete: no harm
}

TEST_F(Store, SettingTheDefaultDoesNotCreateTheConfigurationDirectory) {
    // Without its directory the marker cannot be written. The call has to drop the setting quietly
    // instead of creating the directory.
    fs::remove_all(config);
    set_default_tab_config(fs::path("/x.toml"));
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(Store, ASecondLoadWritesNothing) {
    (void)load_tab_configs();
    // CRLF line ends but no old header or documentation line, so the migration has no reason to
    // touch it. The stamps are taken after the load that first meets this file; the one after that
    // must leave them all equal.
    temp.write("appdata/qov/config/tab_configs/mine.toml", "name = \"Mine\"\r\n[[panes]]\r\nid = \"a\"\r\n");
    (void)load_tab_configs();
    const std::vector<std::string> before = test::entry_stamps(folder());
    (void)load_tab_configs();
    EXPECT_EQ(test::entry_stamps(folder()), before);
    EXPECT_EQ(entry_names(config), (std::set<std::string>{"tab_configs"}));
}

} // namespace
} // namespace qov::tab_configs

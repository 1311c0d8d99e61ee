/*
 * Checks how settings.json is read, saved and backed up, and how the shared record in memory
 * behaves meanwhile. current_settings hands out a constant, shared record; save_settings puts a
 * new one in its place and writes the whole file. A file that does not read gives the defaults,
 * and is copied to a .bak before a save replaces it. Problems end up as notices, which the tests
 * drain and count. The record and the notices outlive a single test, so the fixture resets both.
 */
#include "app/src/core/settings_store.hpp"

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/src/core/notices.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
namespace fs = std::filesystem;
using records::QovSettings;

class SettingsStore : public test::TempDirTest {
protected:
    void SetUp() override {
        // The variables come before the reset, so the next load already looks inside the temporary
        // folder.
        env.set("APPDATA", (temp / "appdata").string());
        env.set("HOME", (temp / "home").string());
        env.unset("USERPROFILE");
        reset_settings_snapshot();
        drain_notices();
    }
    // Drops the record so that this test's values do not reach whatever runs next in the process.
    void TearDown() override { reset_settings_snapshot(); }
    fs::path file() const { return temp / "appdata/qov/config/settings.json"; }

    test::ScopedEnv env;
};

TEST_F(SettingsStore, NoFileGivesDefaultsUntilTheFirstSave) {
    // Reading alone does not create the file.
    EXPECT_EQ(*current_settings(), records::default_settings());
    EXPECT_FALSE(fs::exists(file()));

    // The shared record is constant, so a change is made on a copy and then saved.
    QovSettings changed = *current_settings();
    changed.tools_open = true;
    save_settings(changed);
    EXPECT_EQ(test::read_file(file()), records::settings_to_json(changed));  // every key, whole
    EXPECT_TRUE(current_settings()->tools_open);
    EXPECT_TRUE(drain_notices().empty());
    // Exactly one entry in the folder, which must be settings.json itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left";
}

TEST_F(SettingsStore, AHandleHeldAcrossASaveKeepsItsValues) {
    const std::shared_ptr<const QovSettings> before = current_settings();
    QovSettings changed = *before;
    changed.font_size = 18.0f;
    changed.theme = records::Theme::Light;
    save_settings(changed);
    // The old handle still shows the defaults, 15 points and Dark, because the save swapped in
    // another record instead of changing this one.
    EXPECT_EQ(before->font_size, 15.0f);
    EXPECT_EQ(before->theme, records::Theme::Dark);
    EXPECT_EQ(current_settings()->font_size, 18.0f);
}

TEST_F(SettingsStore, ABadFileGivesDefaultsAndIsKeptAsBackupBeforeTheSave) {
    QovSettings stored = records::default_settings();
    stored.theme = records::Theme::Light;
    std::string text = records::settings_to_json(stored);
    // The 18 characters are the key, colon, space and number. The result is still well-formed JSON
    // with a wrong type in one member, and that is enough to reject the whole file.
    text.replace(text.find("\"max_blocks\": 5000"), 18, "\"max_blocks\": \"lots\"");
    temp.write("appdata/qov/config/settings.json", text);

    EXPECT_EQ(*current_settings(), records::default_settings());  // the file's theme is ignored too
    EXPECT_EQ(test::read_file(file()), text);                      // reading leaves the file alone

    QovSettings changed = *current_settings();
    changed.zoom = 1.5f;
    save_settings(changed);
    // The copy is taken before the new text goes in, so it holds the file as the user left it.
    EXPECT_EQ(test::read_file(file().string() + ".bak"), text);
    EXPECT_EQ(test::read_file(file()), records::settings_to_json(changed));
    const std::vector<std::string> notices = drain_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("settings.json.bak"), std::string::npos);

    changed.zoom = 1.2f;  // a later save finds a good file: no second backup
    save_settings(changed);
    EXPECT_EQ(test::read_file(file().string() + ".bak"), text);
    EXPECT_TRUE(drain_notices().empty());

    temp.write("appdata/qov/config/settings.json", "{ broken again");
    save_settings(changed);
    EXPECT_EQ(test::read_file(file().string() + ".bak"), text) << "the first backup is kept";
    // The name .bak is taken, so the next copy gets a number instead of overwriting it.
    EXPECT_EQ(test::read_file(file().string() + ".bak.1"), "{ broken again");
    const std::vector<std::string> second = drain_notices();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("kept it as settings.json.bak.1"), std::string::npos) << second[0];
}

// A full disk, played by a file-size limit in a child process: the bad file
// is kept as a backup and stays in place, and the one notice says the save
// failed rather than that fresh settings were saved.
TEST_F(SettingsStore, AFailedSaveAfterABackupSaysSo) {
    temp.write("appdata/qov/config/settings.json", "{ broken");
    // The size limit applies to a whole process, so it is set in a child and leaves the test
    // runner alone. The child reports through its exit code and leaves by _exit, which skips the
    // exit handlers copied from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With 64 bytes the backup of "{ broken", 8 bytes long, fits, while the full settings do
        // not. With SIGXFSZ ignored, the write returns an error instead of killing the child.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        save_settings(records::default_settings());
        const std::vector<std::string> notices = drain_notices();
        const bool says_what_happened =
            notices.size() == 1 &&
            notices[0].starts_with("settings.json could not be read — kept a copy as settings.json.bak, but couldn't save "
                                   "settings — ");
        ::_exit(says_what_happened ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The failed save must not have emptied or shortened the old file.
    EXPECT_EQ(test::read_file(file()), "{ broken");
    EXPECT_EQ(test::read_file(file().string() + ".bak"), "{ broken");
}

// A settings file kept elsewhere (a dotfiles folder) and linked in: saving
// changes the file the link points at, and the link stays a link, even when
// the linked file did not read and had to be backed up first.
TEST_F(SettingsStore, SavesThroughALinkedSettingsFile) {
    temp.write("dotfiles/settings.json", records::settings_to_json(records::default_settings()));
    fs::create_directories(file().parent_path());
    // The settings path itself is the link, so reads and saves both go through it.
    fs::create_symlink(temp / "dotfiles/settings.json", file());

    QovSettings changed = *current_settings();
    changed.font_size = 17.0f;
    save_settings(changed);
    // Renaming a new file onto this path would replace the link with a plain file and leave the
    // dotfiles copy stale.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(test::read_file(temp / "dotfiles/settings.json"), records::settings_to_json(changed));

    temp.write("dotfiles/settings.json", "{ broken");
    save_settings(changed);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(test::read_file(temp / "dotfiles/settings.json"), records::settings_to_json(changed));
    // The backup lands next to the link, not in the dotfiles folder.
    EXPECT_EQ(test::read_file(file().string() + ".bak"), "{ broken");
    drain_notices();
}

TEST_F(SettingsStore, OnlyOneWhiteSpacedDocumentReads) {
    const std::string good = records::settings_to_json(records::default_settings());
    QovSettings light = records::default_settings();
    light.theme = records::Theme::Light;
    const std::string light_text = records::settings_to_json(light);
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // The texts hold the Light theme, so Light means the file was read and Dark means the defaults
    // were used. The last row cuts off the final character and adds a member with the byte 0xFF,
    // which never occurs in UTF-8.
    const Case cases[] = {
        {"white space around", "\n " + light_text + "\n\n", true},
        {"a second object", light_text + good, false},
        {"a byte-order mark", "\xEF\xBB\xBF" + light_text, false},
        {"not UTF-8", light_text.substr(0, light_text.size() - 1) + ",\"x\":\"\xff\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.write("appdata/qov/config/settings.json", c.text);
        // load_settings is used because it reads the file on each call, where current_settings
        // would keep the first result.
        EXPECT_EQ(load_settings().theme, c.reads ? records::Theme::Light : records::Theme::Dark);
    }
}

TEST_F(SettingsStore, AFailedWriteIsReportedAndTheChangeHoldsForTheRun) {
    // A plain file in place of the folder makes the save fail even for root, whom permissions
    // would not stop.
    temp.write("appdata/qov", "a file where the folder should be");
    QovSettings changed = *current_settings();
    changed.max_blocks = 100;
    save_settings(changed);
    // The record in memory changes although nothing reached the disk.
    EXPECT_EQ(current_settings()->max_blocks, 100u);
    const std::vector<std::string> notices = drain_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Couldn't save settings — ")) << notices[0];
}

TEST_F(SettingsStore, OpenSettingsFileWritesOnlyWhenMissing) {
    QovSettings window_copy = records::default_settings();
    window_copy.ai_ghost = false;
    // Asking for the path writes the given record when there is no file, so an editor has
    // something to open.
    EXPECT_EQ(settings_file_path(window_copy), file());
    EXPECT_EQ(test::read_file(file()), records::settings_to_json(window_copy));

    temp.write("appdata/qov/config/settings.json", "{ broken");
    // An existing file stays as it is, even a broken one, so the user can still repair it.
    settings_file_path(records::default_settings());
    EXPECT_EQ(test::read_file(file()), "{ broken");
}

TEST_F(SettingsStore, ReadersNeverSeeAMixedRecord) {
    QovSettings next = records::default_settings();
    next.font_size = 12.0f;
    next.max_blocks = 1200;  // every saved record keeps max_blocks = font_size × 100
    // Saved before the reader starts, because the defaults break the rule being checked: 15 × 100
    // is not 5000.
    save_settings(next);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done) {
            const std::shared_ptr<const QovSettings> s = current_settings();
            // The sizes are small whole numbers, which a float holds exactly, so a mismatch means
            // that fields of two records were mixed.
            if (static_cast<std::uint64_t>(s->font_size) * 100 != s->max_blocks) ++mixed;
        }
    });
    for (int i = 13; i <= 40; ++i) {
        next.font_size = static_cast<float>(i);
        next.max_blocks = static_cast<std::uint64_t>(i) * 100;
        save_settings(next);
    }
    // The reader loops until this is set, and joining it makes the count final before it is
    // checked.
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(current_settings()->max_blocks, 4000u);
}

} // namespace
} // namespace qov::core

// tests/app/core/trash_test.cpp
#include "app/src/core/trash.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
namespace fs = std::filesystem;

// The trash lies in a data folder of the test's own, set before GLib first
// looks (it keeps what it found for the life of the process).
class TrashHome : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
    fs::path trash() const { return data_.path() / "Trash"; }

private:
    test::TempDir data_;
};
// Registered while globals are initialised, so GoogleTest runs SetUp before the first test.
// GoogleTest owns the object and deletes it; this pointer only lends the tests its path.
auto* const kTrashHome = static_cast<TrashHome*>(::testing::AddGlobalTestEnvironment(new TrashHome));

class Trash : public test::TempDirTest {};

// The result has two layers: an error if the move failed, and an optional entry that is needed to
// put the file back. The test asks for both before it follows the file there and back.
TEST_F(Trash, AFileGoesToTheTrashAndComesBack) {
    const fs::path file = temp.write("notes/a.txt", "kept");
    Result<std::optional<TrashedEntry>> moved = move_to_trash(file);
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(*moved) << "the user's own trash: it can be put back";
    EXPECT_EQ((*moved)->original, file);
    // The content lies in "files" under the trash folder, while a separate info file records the
    // entry; a restore has to remove that one too.
    EXPECT_EQ((*moved)->trashed.parent_path(), kTrashHome->trash() / "files");
    EXPECT_EQ(test::read_file((*moved)->trashed), "kept");

    ASSERT_TRUE(restore_from_trash(**moved).ok());
    EXPECT_EQ(test::read_file(file), "kept");
    EXPECT_FALSE(fs::exists((*moved)->info)) << "the trash forgets it";
}

// Each delete of the same name is told apart, and an undo never replaces
// what took the old place.
TEST_F(Trash, TheNewestOfTwoSameNamesIsFoundAndRestoreNeverReplaces) {
    const fs::path file = temp / "same.txt";
    temp.write("same.txt", "first");
    Result<std::optional<TrashedEntry>> first = move_to_trash(file);
    temp.write("same.txt", "second");
    Result<std::optional<TrashedEntry>> second = move_to_trash(file);
    ASSERT_TRUE(first.ok() && second.ok() && *first && *second);
    EXPECT_NE((*first)->trashed, (*second)->trashed);
    EXPECT_EQ(test::read_file((*second)->trashed), "second");

    temp.write("same.txt", "new one");
    const Result<void> restored = restore_from_trash(**second);
    ASSERT_FALSE(restored.ok());
    // This is the system's text for EEXIST.
    EXPECT_EQ(restored.error().detail, "File exists");
    EXPECT_EQ(test::read_file(file), "new one");
    EXPECT_TRUE(fs::exists((*second)->trashed)) << "still in the trash";
}

TEST_F(Trash, ALinkGoesItselfAndAMissingEntryIsNotFound) {
    const fs::path target = temp.write("target/keep.txt", "kept");
    fs::create_directory_symlink(temp / "target", temp / "link");
    Result<std::optional<TrashedEntry>> moved = move_to_trash(temp / "link");
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    // symlink_status looks at the link itself; a plain exists would follow it to the target
    // folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "link")));
    // Had the move followed the link, the folder's content would have gone with it.
    EXPECT_EQ(test::read_file(target), "kept");

    const Result<std::optional<TrashedEntry>> missing = move_to_trash(temp / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

} // namespace
} // namespace qov::core

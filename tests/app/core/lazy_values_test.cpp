/*
 * Checks which command names a PATH-like string yields, and which folder start_directory picks
 * when the working directory has been deleted.
 */
#include "app/src/core/lazy_values.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
namespace fs = std::filesystem;

class PathNames : public test::TempDirTest {};

TEST_F(PathNames, EntriesOfEveryListedFolder) {
    temp.write("one/tool", "");
    temp.write("one/Tool.SH", "");
    fs::create_directories(temp / "two/subdir");
    // The empty entry between the colons and the missing folder add nothing and raise no error; a
    // subfolder counts as a name too.
    const std::string path = (temp / "one").string() + "::" + (temp / "missing").string() + ":" + (temp / "two").string();
    EXPECT_EQ(command_names_in_path(path), (std::set<std::string>{"Tool.SH", "subdir", "tool"}));
    EXPECT_TRUE(command_names_in_path("").empty());
}

// The only caller of start_directory in this program: its value is built once.
TEST_F(PathNames, StartDirectoryFallsBackToHomeWhenTheWorkingDirectoryIsGone) {
    test::ScopedEnv env;
    env.unset("USERPROFILE");
    env.set("HOME", fs::canonical(temp.path()).string());
    const fs::path saved = fs::current_path();
    fs::create_directories(temp / "gone");
    // The process must stand in the folder while it is removed.
    fs::current_path(temp / "gone");
    fs::remove(temp / "gone");
    const fs::path dir = start_directory();
    // Restored before the check, because the working directory belongs to the whole process.
    fs::current_path(saved);
    EXPECT_EQ(dir, fs::canonical(temp.path()));
}

} // namespace
} // namespace qov::core

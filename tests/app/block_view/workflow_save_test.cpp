// tests/app/block_view/workflow_save_test.cpp
#include "app/src/block_view/workflow_save.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/src/records/drive.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::block_view {
namespace {

// A file that cannot be opened gives an empty string and no error, which is why the test first
// checks that the path exists.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WorkflowSave : public test::TempDirTest {};

TEST_F(WorkflowSave, WritesTheTrimmedCommandUnderPersonal) {
    // The command keeps its full text apart from the outer blanks. The name is its first 20
    // characters, "git log --oneline -n", and the file is called after that name.
    ASSERT_TRUE(save_block_as_workflow("  git log --oneline -n 5 src/  \n", temp.path()).ok());
    const auto path = temp.path() / "Personal" / "git log --oneline -n.workflow.json";
    ASSERT_TRUE(std::filesystem::exists(path));
    const Result<records::Workflow> saved = records::workflow_from_json(read_all(path));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "git log --oneline -n");
    EXPECT_EQ(saved->command, "git log --oneline -n 5 src/");
    EXPECT_EQ(saved->description, "Saved from a terminal block");

    // Slash, colon, star and question mark each become one underscore, while spaces stay. The name
    // ".." would point at the parent folder, so a fixed word replaces it.
    EXPECT_EQ(safe_file_stem("cat a/b: *x?"), "cat a_b_ _x_");
    EXPECT_EQ(safe_file_stem(".."), "workflow");
    EXPECT_TRUE(save_block_as_workflow(" \t", temp.path()).ok()) << "a blank command saves nothing";
}

TEST_F(WorkflowSave, AFailedSaveSaysWhy) {
    // The temporary stream is closed at the end of this statement, so a plain file named Personal
    // is on disk before the save tries to use it as a folder.
    std::ofstream(temp.path() / "Personal") << "a file where the folder should be";
    const Result<void> saved = save_block_as_workflow("make test", temp.path());
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().detail.find("Personal"), std::string::npos) << saved.error().detail;
}

} // namespace
} // namespace qov::block_view

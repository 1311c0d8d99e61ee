// tests/platform/file_io_test.cpp
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/src/file_io.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::platform {
namespace {

namespace fs = std::filesystem;
using FileIo = test::TempDirTest;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(FileIo, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    const fs::path target = temp / "settings.json";
    ASSERT_TRUE(write_file_atomic(target, std::string(100000, 'x')).ok());
    ASSERT_TRUE(write_file_atomic(target, "short").ok());
    EXPECT_EQ(test::read_file(target), "short");
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST_F(FileIo, FailedWriteKeepsTheOldContents) {
    const fs::path target = temp / "conv.json";
    ASSERT_TRUE(write_file_atomic(target, "old").ok());
    // The temporary name is taken by a folder, so the new bytes cannot be
    // written; a given suffix is used in place of ".tmp".
    fs::create_directory(temp / "conv.json.tmp-abc");
    const Result<void> written = write_file_atomic(target, "new", {.temp_suffix = ".tmp-abc"});
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().detail.find("conv.json.tmp-abc"), std::string::npos) << written.error().detail;
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_TRUE(write_file_atomic(target, "new").ok());
    EXPECT_EQ(test::read_file(target), "new");
}

TEST_F(FileIo, FailedRenameRemovesTheTemporaryFile) {
    const fs::path target = temp / "busy";
    fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
    const Result<void> written = write_file_atomic(target, "bytes");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::Io);
    EXPECT_FALSE(fs::exists(temp / "busy.tmp"));
}

TEST_F(FileIo, ModesForSecretsAndForExistingFiles) {
    const fs::path secret = temp / "auth_token";
    temp.write("auth_token.tmp", "stale leftover");
    ::chmod((temp / "auth_token.tmp").c_str(), 0644);
    ASSERT_TRUE(write_file_atomic(secret, "token", {.access = FileAccess::OwnerOnly}).ok());
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_EQ(test::read_file(secret), "token");

    const fs::path shared = temp / "notes";
    temp.write("notes", "v1");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(write_file_atomic(shared, "v2").ok());
    EXPECT_EQ(mode_of(shared), 0640u) << "replacing a file keeps its mode";
}

TEST_F(FileIo, ParentFoldersOnRequestOnly) {
    const fs::path target = temp / "a" / "b" / "c.json";
    const Result<void> missing = write_file_atomic(target, "{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    ASSERT_TRUE(write_file_atomic(target, "{}", {.parents = ParentFolders::Create}).ok());
    EXPECT_EQ(test::read_file(target), "{}");
}

TEST_F(FileIo, ReadsWholeFilesOrSaysWhy) {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    temp.write("blob", bytes);
    const Result<std::string> read = read_file_text(temp / "blob");
    ASSERT_TRUE(read.ok()) << read.error().detail;
    EXPECT_EQ(*read, bytes);

    const Result<std::string> missing = read_file_text(temp / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_NE(missing.error().detail.find("absent"), std::string::npos);
    EXPECT_FALSE(read_file_text(temp.path()).ok()) << "a folder is no file";
}

} // namespace
} // namespace qov::platform

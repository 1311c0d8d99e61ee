// tests/support/temp_dir.hpp
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qov::test {

// A fresh directory under the system temp folder, removed with its contents
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Runs the shell `command` in a fresh folder once per machine and user, and
// copies what it made (special files too) into `into`: slow fixtures, such as
// images drawn by ImageMagick, are then made once for all the test processes
// of a run, each still with a copy of its own. False when the command failed;
// a failure is not kept.
bool make_fixtures_once(const std::string& command, const std::filesystem::path& into);

// A test fixture that owns a TempDir.
class TempDirTest : public ::testing::Test {
protected:
    TempDir temp;
};

} // namespace qov::test

// tests/app/tab_configs/config_home.hpp
// A configuration directory of the test's own: APPDATA points into a fresh
// folder, so config_dir() is <temp>/appdata/qov/config.
#pragma once
#include <filesystem>
#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/core/directories.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

class ConfigHomeTest : public TempDirTest {
protected:
    void SetUp() override {
        env.set("APPDATA", (temp / "appdata").string());
        config = core::config_dir();
        ASSERT_EQ(config, temp / "appdata" / "qov" / "config");
        std::filesystem::create_directories(config);
    }
    std::filesystem::path folder() const { return config / "tab_configs"; }

    ScopedEnv env;
    std::filesystem::path config;
};

// The names of a folder's entries.
inline std::set<std::string> entry_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Inode and modification time of every entry: a rewrite (a new file renamed
// over the old one) changes them.
inline std::vector<std::string> entry_stamps(const std::filesystem::path& folder) {
    std::vector<std::string> stamps;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        stamps.push_back(entry.path().filename().string() + ":" + std::to_string(st.st_ino) + ":" +
                         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

} // namespace qov::test

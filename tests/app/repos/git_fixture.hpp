// tests/app/repos/git_fixture.hpp
// Real git repositories made by the tests, in a configuration home of the
// test's own.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/core/directories.hpp"
#include "platform/src/process.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

inline platform::CapturedRun run_or_fail(std::vector<std::string> argv, const std::filesystem::path& cwd = {}) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = cwd.string();
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    EXPECT_TRUE(run) << (run ? "" : run.error().detail);
    if (!run) return {};
    EXPECT_EQ(run->exit_code, 0) << run->err;
    return *run;
}

// git with a fixed identity in `dir`.
inline std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.invalid",
                                     "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_or_fail(std::move(argv)).out;
}

// A repository with one commit on "main".
inline std::filesystem::path make_repo(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
    return dir;
}

class ReposTest : public TempDirTest {
protected:
    void SetUp() override {
        env.set("APPDATA", (temp / "appdata").string());
        config = app::config_dir();
        ASSERT_EQ(config, temp / "appdata" / "qov" / "config");
    }
    ScopedEnv env;
    std::filesystem::path config;
};

} // namespace qov::test

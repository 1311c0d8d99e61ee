/*
 * Checks values taken from the process's surroundings and the clean-up at its end. Names are
 * gathered from the folders of a PATH-like string, and the start directory is asked for while the
 * working directory no longer exists. The exit hook is run against real child processes entered in
 * the shared job registry. The environment, the working directory and that registry belong to the
 * whole process, so what a test changes there can reach the others.
 */
#include "app/src/lazy_values.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "app/src/agent/relay_client/jobs.hpp"
#include "app/src/app_callbacks.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;

class PathNames : public test::TempDirTest {};

TEST_F(PathNames, EntriesOfEveryListedFolder) {
    temp.write("one/tool", "");
    temp.write("one/Tool.SH", "");
    fs::create_directories(temp / "two/subdir");
    const std::string path = (temp / "one").string() + "::" + (temp / "missing").string() + ":" + (temp / "two").string();
    // The empty part between the colons and the missing folder add nothing. A subfolder's name
    // counts like a file's, and names differing in case stay apart.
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
    fs::current_path(temp / "gone");
    fs::remove(temp / "gone");
    const fs::path dir = start_directory();
    // Goes back before the check, so that a failure does not leave later tests in a removed
    // folder.
    fs::current_path(saved);
    EXPECT_EQ(dir, fs::canonical(temp.path()));
}

TEST(ExitHook, StopsEveryBackgroundJobsProcessTree) {
    std::vector<platform::Process> children;
    for (int i = 0; i < 2; ++i) {
        platform::SpawnOptions options;
        options.argv = {"sh", "-c", "sleep 300 & wait"};  // a tree: the shell and its sleep
        Result<platform::Process> child = platform::spawn_process(options);
        ASSERT_TRUE(child) << child.error().detail;
        agent::JobRegistry& registry = agent::lazy_job_registry();
        // The lock ends with each turn of the loop, so it is not held when on_exit runs.
        std::lock_guard lock(registry.mutex);
        registry.jobs["job" + std::to_string(i)] = agent::BackgroundJob{"sleep", platform::killer_of(*child)};
        children.push_back(std::move(*child));
    }
    on_exit();
    // A status of 128 or more stands for death by a signal; a shell that ended by itself would
    // give less.
    for (const platform::Process& child : children) EXPECT_GE(platform::wait_process(child), 128);  // killed
    EXPECT_EQ(agent::lazy_job_registry().jobs.size(), 2u);  // the jobs stay listed
}

} // namespace
} // namespace qov::app

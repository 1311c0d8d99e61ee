// tests/app/frame/app_callbacks_test.cpp
#include "app/src/app/frame/app_callbacks.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/src/agent/tools/jobs.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;

TEST(ExitHook, StopsEveryBackgroundJobsProcessTree) {
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        // A tree: the shell and its sleep.
        Result<std::uint64_t> id = agent::start_job("sleep 300 & wait", fs::temp_directory_path());
        ASSERT_TRUE(id) << id.error().detail;
        ids.push_back(*id);
    }
    on_exit();
    for (std::uint64_t id : ids) {
        Result<agent::AwaitOutcome> done = agent::exec_await_command(id, std::chrono::seconds(10), std::nullopt);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->exited);
        EXPECT_GE(done->exit_code, 128);  // killed
    }
    EXPECT_EQ(agent::exec_process_list().size(), 2u);  // the jobs stay listed
}

} // namespace
} // namespace qov::app

// tests/platform/folder_watch_test.cpp
#include "platform/src/folder_watch.hpp"

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::platform {
namespace {

// The watch's own thread tells of a change, and has the signal stack every
// thread of the program gets, so a crash on it still leaves a report.
TEST(FolderWatch, TellsOfANewEntryFromAThreadWithASignalStack) {
    test::TempDir temp;
    std::atomic<int> calls{0};
    std::atomic<bool> on_signal_stack{false};
    FolderWatch watch([&] {
        stack_t current{};
        on_signal_stack = ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
        ++calls;
    });
    ASSERT_TRUE(watch.watch(temp.path()));
    std::ofstream(temp / "new.txt") << "x";
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         calls == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(calls.load(), 0);
    EXPECT_TRUE(on_signal_stack);
    EXPECT_EQ(watch.take_changed(), std::set<std::filesystem::path>{temp.path()});
}

} // namespace
} // namespace qov::platform

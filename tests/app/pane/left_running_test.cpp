// tests/app/pane/left_running_test.cpp
// What a command leaves running (`&`, `nohup`) runs on after its block ends
// and still writes into that block; closing the pane hangs it up as closing
// a terminal does. Real shells in real pseudo-terminals, through the pane's
// run loop.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "app/src/pane/run_command.hpp"
#include "app/src/pane/run_loop.hpp"
#include "platform/src/process_tree.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

// Alive, and not a zombie waiting to be reaped.
bool is_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (pid <= 0 || !std::getline(stat, text)) return false;
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class LeftRunning : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
        // As the program does at its start: what commands orphan stays ours to find.
        platform::become_child_subreaper();
        env_.set("SHELL", GetParam());
        env_.set("HOME", dir_.path().string());
        ctx_.detector = [](const std::filesystem::path& dir, const std::optional<std::string>&,
                           const std::optional<project::ProjectLanguages>&) { return project::ProjectLanguages{dir}; };
        pane_.emplace(app::new_pane(0));
        pane_->cwd = std::filesystem::canonical(dir_.path());
    }
    void TearDown() override {
        for (int pid : started_) ::kill(pid, SIGKILL);
    }
    void run(const std::string& command) {
        ASSERT_EQ(submit_prompt_command(*pane_, command, ctx_), RunOutcome::Started) << command;
        ASSERT_TRUE(test::pump_until_idle(*pane_, ctx_)) << command;
    }
    int pid_in(const char* name) {
        std::ifstream file(dir_ / name);
        int pid = 0;
        file >> pid;
        if (pid > 0) started_.push_back(pid);
        return pid;
    }
    // Frames for `span` of real time.
    void frames_for(std::chrono::milliseconds span) {
        for (auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
            pane_run_loop(*pane_, ctx_, std::nullopt);
            std::this_thread::sleep_for(10ms);
        }
    }
    template <class Done> bool frames_until(Done&& done) {
        for (auto end = std::chrono::steady_clock::now() + test::kCommandDeadline; !done();) {
            if (std::chrono::steady_clock::now() > end) return false;
            pane_run_loop(*pane_, ctx_, std::nullopt);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::string block_text() const { return shell::block_plain_text(pane_->blocks.back()); }

    test::ScopedEnv env_;
    test::TempDir dir_;
    FrameContext ctx_;
    std::optional<Pane> pane_;
    std::vector<int> started_;
};

TEST_P(LeftRunning, AJobRunsOnAfterItsBlockAndWritesIntoIt) {
    run("sleep 30 & echo $! > job; (sleep 1; echo bgdone) & echo started");
    const int job = pid_in("job");
    ASSERT_GT(job, 0);
    const shell::Block& block = pane_->blocks.back();
    ASSERT_NE(block.status, shell::BlockStatus::Running);
    EXPECT_EQ(block.exit_code, 0);
    EXPECT_EQ(block_text().find("bgdone"), std::string::npos) << "the block waited for its job";
    EXPECT_TRUE(frames_until([&] { return block_text().find("bgdone") != std::string::npos; }))
        << "the job's output after the end never reached the block: " << block_text();
    frames_for(2s);
    EXPECT_TRUE(is_running(job)) << "the job died with its block";
    // The next command runs while the job goes on.
    run("echo next");
    EXPECT_EQ(block_text(), "next\n");
    EXPECT_TRUE(is_running(job));
}

TEST_P(LeftRunning, ClosingThePaneHangsUpWhatIsLeftButNohup) {
    run("sleep 30 & echo $! > plain; nohup sleep 30 >/dev/null 2>&1 & echo $! > kept");
    const int plain = pid_in("plain"), kept = pid_in("kept");
    ASSERT_GT(plain, 0);
    ASSERT_GT(kept, 0);
    frames_for(500ms);
    ASSERT_TRUE(is_running(plain));
    pane_.reset();  // the pane is closed
    const auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (is_running(plain) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(is_running(plain)) << "closing the pane left the job running";
    EXPECT_TRUE(is_running(kept)) << "the nohup-ed job was hung up";
}

// zsh runs its commands without job control (its -c mode would keep Ctrl+C
// from the command), so what it starts with `&` ends with its block.
INSTANTIATE_TEST_SUITE_P(Shells, LeftRunning, ::testing::Values("/usr/bin/bash", "/usr/bin/dash", "/usr/bin/sh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::filesystem::path(info.param).filename().string();
                         });

} // namespace
} // namespace qov::pane

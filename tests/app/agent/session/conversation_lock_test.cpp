// tests/app/agent/session/conversation_lock_test.cpp
// One conversation, two processes on one home: the second that opens it gets
// a read-only view and never writes it; once the first is gone (even killed),
// its lock is taken over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/submit.hpp"
#include "platform/src/file_lock.hpp"
#include "platform/src/process.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

namespace fs = std::filesystem;
using records::ChatItem;

constexpr const char* kHelperFile = "QOV_TEST_LOCK_HELPER_FILE";
constexpr const char* kHelperData = "QOV_TEST_LOCK_HELPER_DATA";
constexpr std::string_view kReadOnly =
    "This conversation is open in another qov pane or window; this view is read-only. Go on there.";

// The other process: opens the conversation as a pane does, says so on its
// standard output, then keeps it open until it is killed.
TEST(ConversationLockHelper, HoldsTheConversationUntilKilled) {
    const char* file = std::getenv(kHelperFile);
    const char* data = std::getenv(kHelperData);
    if (!file || !data) GTEST_SKIP() << "run by ConversationLock only";
    convo::set_store_hooks({.data_dir = [dir = fs::path(data)] { return dir; }});
    std::optional<AgentSession> session = testing::resume_conversation(file, "/", 1);
    ASSERT_TRUE(session);
    ASSERT_FALSE(session->read_only);
    std::cout << "held" << std::endl;
    for (;;) ::pause();
}

std::string read_line(const platform::Fd& fd) {
    std::string line;
    char c = 0;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

class ConversationLock : public ::testing::Test {
protected:
    void SetUp() override {
        convo::set_store_hooks({.data_dir = [this] { return dir_.path(); }});
        file_ = convo::conversations_dir() / "1700000000-shared.json";
        std::ofstream(file_) << R"({"title": "shared", "created_epoch": 1700000000, "items": [{"User": "first"}]})";
    }
    void TearDown() override { convo::set_store_hooks({}); }

    platform::Process start_holder() {
        platform::SpawnOptions options;
        options.argv = {fs::read_symlink("/proc/self/exe").string(),
                        "--gtest_filter=ConversationLockHelper.HoldsTheConversationUntilKilled"};
        options.env_mode = platform::EnvMode::InheritWithOverrides;
        options.env = {{kHelperFile, file_.string()}, {kHelperData, dir_.path().string()}};
        options.stdout_mode = platform::StdioMode::Pipe;
        options.stdin_mode = platform::StdioMode::Null;
        auto holder = platform::spawn_process(options);
        EXPECT_TRUE(holder.ok());
        return std::move(*holder);
    }

    test::TempDir dir_;
    fs::path file_;
};

TEST_F(ConversationLock, ASecondProcessGetsAReadOnlyViewUntilTheFirstIsGone) {
    platform::Process holder = start_holder();
    std::string said;
    do said = read_line(holder.stdout_pipe);
    while (!said.empty() && said != "held");
    ASSERT_EQ(said, "held") << "the other process never opened the conversation";

    std::optional<AgentSession> second = testing::resume_conversation(file_, "/", 2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->read_only);
    const auto notices = testing::items_of<ChatItem::Notice>(*second);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().text, kReadOnly);
    const std::string before = test::read_file(file_);
    EXPECT_FALSE(submit_prompt(*second, "a turn the other window never loaded", "/"));
    testing::add_answer(*second, "written here only");
    testing::save_and_wait(*second);
    EXPECT_EQ(test::read_file(file_), before) << "the read-only view wrote the file";

    // Killed, the first process leaves its lock file behind, naming a dead pid.
    ::kill(holder.pid(), SIGKILL);
    platform::wait_process(holder);
    EXPECT_TRUE(fs::exists(file_.parent_path() / ".locks" / "1700000000-shared.json.lock"));
    std::optional<AgentSession> third = testing::resume_conversation(file_, "/", 3);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->read_only) << "a dead process's lock is taken over";
    third->items.push_back(ChatItem{ChatItem::User{"next"}});
    testing::save_and_wait(*third);
    EXPECT_NE(test::read_file(file_).find("\"next\""), std::string::npos);
}

// In one process too, a second pane opening a conversation another pane
// holds only views it; the lock lives until the first pane's last save is on
// disk.
TEST_F(ConversationLock, ASecondPaneViewsWhatTheFirstHolds) {
    std::optional<AgentSession> first = testing::resume_conversation(file_, "/", 1);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->read_only);
    std::optional<AgentSession> second = testing::resume_conversation(file_, "/", 2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->read_only);
    first.reset();
    std::optional<AgentSession> third = testing::resume_conversation(file_, "/", 3);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->read_only);
}

// The lock file is never followed through a link.
TEST(FileLock, RefusesALinkAndNamesALiveHolder) {
    test::TempDir dir;
    const fs::path target = dir.write("target", "keep");
    fs::create_symlink(target, dir / "link.lock");
    EXPECT_TRUE(std::holds_alternative<Failure>(platform::try_lock_file(dir / "link.lock")));
    EXPECT_EQ(test::read_file(target), "keep");

    platform::FileLockAttempt held = platform::try_lock_file(dir / "a.lock");
    ASSERT_TRUE(std::holds_alternative<platform::HeldFileLock>(held));
    platform::FileLockAttempt again = platform::try_lock_file(dir / "a.lock");
    ASSERT_TRUE(std::holds_alternative<platform::LockHeldElsewhere>(again));
    EXPECT_EQ(std::get<platform::LockHeldElsewhere>(again).pid, ::getpid());
}

} // namespace
} // namespace qov::agent::session

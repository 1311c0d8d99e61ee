// tests/app/frame/app_callbacks_test.cpp
#include "app/src/app/frame/app_callbacks.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/agent_window.hpp"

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
    test::Window w;
    on_exit(w.app);
    for (std::uint64_t id : ids) {
        Result<agent::AwaitOutcome> done = agent::exec_await_command(id, std::chrono::seconds(10), std::nullopt);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->exited);
        EXPECT_GE(done->exit_code, 128);  // killed
    }
    EXPECT_EQ(agent::exec_process_list().size(), 2u);  // the jobs stay listed
}

// A turn still running as the window closes is saved as a stopped one, with
// its partial answer; an idle conversation is saved as it stands.
TEST(ExitHook, EndsAndSavesEveryAgentConversation) {
    test::AgentWindow w;
    agent::AgentSession& running = w.session();
    running.title = "Running at exit";
    running.items.push_back(agent::ChatItem{agent::ChatItem::User{"count to ten"}});
    agent::open_assistant_item(running).text = "one, two, thr";
    running.busy = true;
    platform::Receiver<std::uint8_t> approval = agent::testing::wait_for_approval(running, "rm -rf build");

    on_exit(w.app);

    ASSERT_TRUE(running.file_path) << "nothing was saved";
    EXPECT_FALSE(running.busy);
    std::optional<records::SavedConversation> saved = convo::load_saved_conversation(*running.file_path);
    ASSERT_TRUE(saved);
    std::string answers, notices;
    for (const agent::ChatItem& item : saved->items) {
        if (auto* a = std::get_if<agent::ChatItem::Assistant>(&item.value)) {
            answers += a->text;
            EXPECT_TRUE(a->done);
        }
        if (auto* n = std::get_if<agent::ChatItem::Notice>(&item.value)) notices += n->text + "|";
        if (auto* a = std::get_if<agent::ChatItem::Approval>(&item.value)) EXPECT_EQ(a->decided, std::optional(false));
    }
    EXPECT_EQ(answers, "one, two, thr");
    EXPECT_NE(notices.find("⏹ Stopped."), std::string::npos) << notices;
    EXPECT_EQ(approval.try_recv().status, platform::RecvStatus::Value) << "the waiting turn got its denial";
}

} // namespace
} // namespace qov::app

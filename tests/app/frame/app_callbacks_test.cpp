// tests/app/frame/app_callbacks_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/app/frame/app_callbacks.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/mcp/mcp_client.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/tools/browser.hpp"
#include "app/src/agent/tools/commands.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "platform/src/process_tree.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/agent_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;

TEST(ExitHook, StopsEveryBackgroundJobsProcessTree) {
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        // A tree: the shell and its sleep.
        Result<std::uint64_t> id = agent::tools::start_job("sleep 300 & wait", fs::temp_directory_path());
        ASSERT_TRUE(id) << id.error().detail;
        ids.push_back(*id);
    }
    test::Window w;
    on_exit(w.app);
    for (std::uint64_t id : ids) {
        Result<agent::turn::AwaitOutcome> done = agent::tools::exec_await_command(id, std::chrono::seconds(10), std::nullopt);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->exited);
        EXPECT_GE(done->exit_code, 128);  // killed
    }
    EXPECT_EQ(agent::tools::exec_process_list().size(), 2u);  // the jobs stay listed
}

// The pid a job or server printed to `file`, once it is there.
int pid_in(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        int pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// What ignores SIGTERM is gone when the hook returns: the program ends
// right after it, and nothing would be left to send the SIGKILL.
TEST(ExitHook, KillsWhatIgnoresSigtermBeforeReturning) {
    const fs::path dir = fs::temp_directory_path() / ("qov-exit-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string stubborn = "trap '' TERM; echo $$ > \"$0\"; while :; do sleep 0.1; done";
    Result<std::uint64_t> job =
        agent::tools::start_job("trap '' TERM; echo $$ > job.pid; while :; do sleep 0.1; done", dir);
    ASSERT_TRUE(job) << job.error().detail;

    agent::mcp::McpServer server{"stubborn", "sh", {"-c", stubborn, (dir / "server.pid").string()}, {}};
    agent::mcp::McpSetup setup;
    setup.reply_wait = std::chrono::minutes(5);
    std::thread call([&] { agent::mcp::mcp_round_trip(server, "tools/list", nlohmann::json::object(), setup); });

    const int job_pid = pid_in(dir / "job.pid");
    const int server_pid = pid_in(dir / "server.pid");
    ASSERT_GT(job_pid, 0);
    ASSERT_GT(server_pid, 0);
    test::AgentWindow w;
    on_exit(w.app);
    EXPECT_FALSE(platform::has_live_group_members(job_pid));
    EXPECT_FALSE(platform::has_live_group_members(server_pid));
    call.join();
    fs::remove_all(dir);
}

// A browser the agent started that ignores SIGTERM is gone when the hook
// returns, and the tool call waiting on it ends.
TEST(ExitHook, StopsABrowserThatIgnoresSigterm) {
    qov::test::TempDir dir;
    const fs::path script = dir.write("browser.sh", "#!/bin/sh\ntrap '' TERM\necho $$ > \"" +
                                                        (dir / "browser.pid").string() +
                                                        "\"\nwhile :; do sleep 0.1; done\n");
    fs::permissions(script, fs::perms::owner_all);
    agent::tools::BrowserSetup setup;
    setup.browser = script;
    setup.run_limit = std::chrono::seconds(300);
    std::string answer;
    std::thread call([&] { answer = agent::tools::exec_browser_snapshot("http://127.0.0.1/", setup).text; });
    const int browser_pid = pid_in(dir / "browser.pid");
    ASSERT_GT(browser_pid, 0);
    test::Window w;
    on_exit(w.app);
    EXPECT_FALSE(platform::has_live_group_members(browser_pid));
    call.join();
    EXPECT_TRUE(answer.starts_with("<browser: the page produced no DOM")) << answer;
}

// Ended and reaped: no zombie is left either.
bool is_gone(int pid) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What an agent's command left running once it had ended (nohup, a
// double-forked daemon) ends with the program.
TEST(ExitHook, StopsWhatAFinishedCommandLeftRunning) {
    platform::become_child_subreaper();
    qov::test::TempDir dir;
    const std::atomic<bool> never{false};
    const agent::tools::CommandOutcome outcome = agent::tools::exec_run_command(
        "nohup sleep 300 >/dev/null 2>&1 & echo $! > nohup.pid; (setsid sleep 300 >/dev/null 2>&1 & echo $! > daemon.pid)",
        dir.path(), never, [](std::string) {});
    EXPECT_EQ(outcome.exit_code, 0);
    const int nohup_pid = pid_in(dir / "nohup.pid");
    const int daemon_pid = pid_in(dir / "daemon.pid");
    ASSERT_GT(nohup_pid, 0);
    ASSERT_GT(daemon_pid, 0);
    ASSERT_EQ(::kill(daemon_pid, 0), 0);
    test::Window w;
    on_exit(w.app);
    EXPECT_TRUE(is_gone(nohup_pid));
    EXPECT_TRUE(is_gone(daemon_pid));
}

// A turn still running as the window closes is saved as a stopped one, with
// its partial answer; an idle conversation is saved as it stands.
TEST(ExitHook, EndsAndSavesEveryAgentConversation) {
    test::AgentWindow w;
    agent::session::AgentSession& running = w.session();
    running.title = "Running at exit";
    running.items.push_back(records::ChatItem{records::ChatItem::User{"count to ten"}});
    agent::session::open_assistant_item(running).text = "one, two, thr";
    running.busy = true;
    platform::Receiver<std::uint8_t> approval = agent::testing::wait_for_approval(running, "rm -rf build");

    on_exit(w.app);

    ASSERT_TRUE(running.file_path) << "nothing was saved";
    EXPECT_FALSE(running.busy);
    std::optional<records::SavedConversation> saved = agent::convo::load_saved_conversation(*running.file_path);
    ASSERT_TRUE(saved);
    std::string answers, notices;
    for (const records::ChatItem& item : saved->items) {
        if (auto* a = std::get_if<records::ChatItem::Assistant>(&item.value)) {
            answers += a->text;
            EXPECT_TRUE(a->done);
        }
        if (auto* n = std::get_if<records::ChatItem::Notice>(&item.value)) notices += n->text + "|";
        if (auto* a = std::get_if<records::ChatItem::Approval>(&item.value)) EXPECT_EQ(a->decided, std::optional(false));
    }
    EXPECT_EQ(answers, "one, two, thr");
    EXPECT_NE(notices.find("⏹ Stopped."), std::string::npos) << notices;
    EXPECT_EQ(approval.try_recv().status, platform::RecvStatus::Value) << "the waiting turn got its denial";
}

// Holds the saver's thread before each write until let go, for 30 s at most.
struct HeldSaves {
    std::atomic<bool> let_go{false};
    HeldSaves() {
        agent::convo::set_before_conversation_write([this] {
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 !let_go && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    ~HeldSaves() {
        let_go = true;
        (void)agent::session::wait_for_saves(std::chrono::seconds(30));
        agent::convo::set_before_conversation_write({});
    }
};

// A long conversation, below the upload limit: 3,000 exchanges of about 2 KB.
void fill_long_conversation(agent::session::AgentSession& session, std::string title) {
    session.title = std::move(title);
    for (int i = 0; i < 3000; ++i) {
        session.items.push_back(records::ChatItem{records::ChatItem::User{"question " + std::to_string(i)}});
        session.items.push_back(records::ChatItem{records::ChatItem::Assistant{.text = std::string(2000, 'a'), .done = true}});
    }
}

// The written files of that title; a file being replaced still has its old one.
std::vector<fs::path> files_titled(std::string_view title) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(agent::convo::conversations_dir())) {
        if (!agent::convo::holds_conversation(entry)) continue;
        std::optional<records::SavedConversation> saved = agent::convo::load_saved_conversation(entry.path());
        if (saved && saved->title == title) files.push_back(entry.path());
    }
    return files;
}

// The frame that closes a pane does not write its conversation: the saver
// does, and the file is whole once it has.
TEST(ConversationSaves, ClosingAPaneWritesItsConversationOffTheFrame) {
    test::AgentWindow w;
    fill_long_conversation(w.session(), "Closed with a long conversation");
    const std::size_t item_count = w.session().items.size();
    {
        HeldSaves held;
        w.press(ui::kCtrl, ImGuiKey_W);
        EXPECT_TRUE(!w.pane().agent || w.pane().agent->items.empty()) << "the pane was closed";
        EXPECT_TRUE(agent::convo::conversation_saves_pending()) << "the frame returned with the write still to come";
        EXPECT_TRUE(files_titled("Closed with a long conversation").empty());
    }
    const std::vector<fs::path> files = files_titled("Closed with a long conversation");
    ASSERT_EQ(files.size(), 1u);
    std::optional<records::SavedConversation> saved = agent::convo::load_saved_conversation(files[0]);
    ASSERT_TRUE(saved) << "the file is whole";
    EXPECT_EQ(saved->title, "Closed with a long conversation");
    EXPECT_EQ(saved->items.size(), item_count);
}

// The exit hook waits for the writes still running, showing "Saving…", and
// gives up at its bound with the earlier file left whole.
TEST(ConversationSaves, TheExitHookWaitsForTheWriteShowingSaving) {
    {
        test::AgentWindow w;
        fill_long_conversation(w.session(), "Open at exit");
        std::vector<std::string> shown;
        HeldSaves held;
        on_exit(w.app, [&](std::string_view line) {
            shown.emplace_back(line);
            held.let_go = true;
        });
        EXPECT_EQ(shown, std::vector<std::string>{"Saving…"});
        EXPECT_FALSE(agent::convo::conversation_saves_pending()) << "the hook returned once the file was written";
    }
    std::vector<fs::path> files = files_titled("Open at exit");
    ASSERT_EQ(files.size(), 1u);
    std::optional<records::SavedConversation> first = agent::convo::load_saved_conversation(files[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->items.size(), 6000u);

    test::AgentWindow again;
    agent::session::AgentSession& session = again.session();
    session.items = std::move(first->items);
    session.title = first->title;
    session.created_epoch = first->created_epoch;
    session.file_path = files[0];
    session.items.push_back(records::ChatItem{records::ChatItem::User{"one more"}});
    HeldSaves held;
    const auto start = std::chrono::steady_clock::now();
    on_exit(again.app, {}, std::chrono::milliseconds(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the bound holds";
    EXPECT_TRUE(agent::convo::conversation_saves_pending());
    std::optional<records::SavedConversation> meanwhile = agent::convo::load_saved_conversation(files[0]);
    ASSERT_TRUE(meanwhile) << "the file is whole while the write is held";
    EXPECT_EQ(meanwhile->items.size(), 6000u);
}

} // namespace
} // namespace qov::app

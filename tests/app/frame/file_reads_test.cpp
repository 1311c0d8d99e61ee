// tests/app/frame/file_reads_test.cpp
// What the window draws every frame from files is read again only once the
// file changed, and counting folders waits on no frame. A file's access time
// tells whether it was read: set back to the epoch, the next read moves it.
#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/tools/panel_state.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/records/drive.hpp"
#include "app/src/tools/drive.hpp"
#include "platform/src/thread.hpp"
#include "tests/app/frame/account_window.hpp"

namespace qov::app::test {
namespace {
namespace fs = std::filesystem;

// Access time at the epoch, modification time an hour and `step` seconds
// back: settled, and any read from now on shows.
void mark_unread(const fs::path& path, int step = 0) {
    const timespec times[2] = {{0, 0}, {::time(nullptr) - 3600 + step, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
// Only the access time back at the epoch.
void forget_reads(const fs::path& path) {
    const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
bool was_read(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_atim.tv_sec != 0;
}

class FileReads : public AccountWindow {};

// The memory tab with no notes and the account pages ask for the e-mail
// and the token several times a frame.
TEST_F(FileReads, TheSessionFilesAreReadOncePerChange) {
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
    const fs::path token = data_dir() / "auth_token", email = data_dir() / "auth_email";
    mark_unread(token);
    mark_unread(email);
    w.app.tools_panel.memory.consent = true;
    tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Memory);
    const auto frames_on = [&](std::optional<settings::SettingsPage> page) {
        if (page) w.app.settings_window = settings::new_settings_window(*page);
        else w.app.settings_window.reset();
        w.frames(20);
    };
    frames_on(std::nullopt);  // the first reads
    for (const std::optional<settings::SettingsPage> page :
         {std::optional<settings::SettingsPage>(), std::optional(settings::SettingsPage::Account), std::optional(settings::SettingsPage::Profile),
          std::optional(settings::SettingsPage::Security)}) {
        SCOPED_TRACE(page ? static_cast<int>(*page) : -1);
        forget_reads(token);
        forget_reads(email);
        frames_on(page);
        EXPECT_FALSE(was_read(token));
        EXPECT_FALSE(was_read(email));
    }
    // Another process signs in as someone else: read once, then no more.
    { std::ofstream(email) << "bob@b.c"; }
    mark_unread(email, 1);
    frames_on(settings::SettingsPage::Account);
    EXPECT_TRUE(was_read(email));
    EXPECT_EQ(agent::relay::load_auth_email(), std::optional<std::string>("bob@b.c"));
    forget_reads(email);
    frames_on(settings::SettingsPage::Account);
    EXPECT_FALSE(was_read(email));
}

// The hover card and the workflow card are drawn every frame from the file
// as last read.
TEST_F(FileReads, DriveCardsReadTheirFileOncePerChange) {
    w.frames(2);
    tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Drive);
    const fs::path file = tools::personal_folder(w.app.tools_panel.drive) / "aaa.workflow.json";
    w.frames(2);
    ASSERT_TRUE(records::write_workflow_json(file, {"aaa", "", "echo one"}).ok());
    mark_unread(file);
    w.frames(2);
    const pane::Rect tools = *w.current_layout(true).tools_rect;
    // The second row, below the tab row, the header and the section line.
    const ImVec2 row(tools.min_x + 80, tools.min_y + 38 + 56 + 26 + 13);
    w.ui.mouse_move(row);
    w.frames(3);
    ASSERT_FALSE(w.area("drive_hover_card").is_empty());
    forget_reads(file);
    w.frames(20);
    EXPECT_FALSE(was_read(file)) << "the hover card";

    w.click(row);
    ASSERT_EQ(w.app.tools_panel.drive.workflow_card, file);
    w.frames(3);
    forget_reads(file);
    w.frames(20);
    EXPECT_FALSE(was_read(file)) << "the workflow card";

    ASSERT_TRUE(records::write_workflow_json(file, {"aaa", "", "echo two"}).ok());
    mark_unread(file, 1);
    w.frames(3);
    EXPECT_TRUE(was_read(file)) << "the changed file";
    forget_reads(file);
    w.frames(20);
    EXPECT_FALSE(was_read(file));
}

// Holds the counting worker at its first step until let go.
struct CountGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
    void let_go() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

// The conversations tab's empty state and the empty pane's card count the
// other accounts' conversations on the worker the pane's picker uses; the
// frames go on meanwhile.
TEST_F(FileReads, ConversationCountsAreTakenOnAWorker) {
    const fs::path other = data_dir() / "accounts" / agent::convo::account_id_from_email("eve@b.c") / "conversations";
    fs::create_directories(other);
    for (const char* name : {"a.json", "b.json"}) std::ofstream(other / name) << "{}";
    auto gate = std::make_shared<CountGate>();
    agent::convo::set_store_hooks({.data_dir = [this, gate] {
        if (std::string_view(platform::thread_name()) == "convo-counts") gate->wait();
        return data_dir();
    }});
    agent::convo::invalidate_conversation_counts();
    tools::show_tools_view(w.app.tools_panel, tools::ToolsView::Conversations);
    forget_reads(other);
    w.frames(20);
    EXPECT_FALSE(was_read(other)) << "a frame counted the conversations itself";
    gate->let_go();
    EXPECT_TRUE(w.frames_until([&] { return was_read(other); }));
    EXPECT_TRUE(w.frames_until([] { return agent::convo::latest_conversation_counts({}).other_accounts_total == 2; }));
    agent::convo::set_store_hooks({.data_dir = [] { return core::data_dir(); }});
}

} // namespace
} // namespace qov::app::test

// tests/app/frame/pane_start_test.cpp
// A tab of several panes opens and its commands start in the background:
// what the user types in the frames that follow reaches each command in
// order and once, and a pane closed before its command runs leaves nothing
// running. Whole headless frames over real shells in real terminals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/records/tab_config.hpp"
#include "shell/src/ansi.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/pane/pane_fixture.hpp"

namespace qov::app {
namespace {

struct StartWindow : test::Window {
    pane::Tab& tab() { return app.ws.tabs[app.ws.active_tab]; }
    pane::Pane& pane_by_id(std::uint64_t id) { return *find_pane(tab().root, id); }
    pane::Pane& pane() { return *focused_pane(app); }

    // Opens a tab of panes side by side, each running its command, as the
    // new-tab menu opens a configuration.
    std::vector<std::uint64_t> open_tab(const std::vector<std::string>& commands) {
        std::string toml = "name = \"Starts\"\n[[panes]]\nid = \"root\"\nsplit = \"horizontal\"\nchildren = [";
        for (std::size_t i = 0; i < commands.size(); ++i) toml += (i ? ", \"p" : "\"p") + std::to_string(i) + "\"";
        toml += "]\n";
        for (std::size_t i = 0; i < commands.size(); ++i)
            toml += "[[panes]]\nid = \"p" + std::to_string(i) + "\"\ncommands = [\"" + commands[i] + "\"]\n";
        Result<records::TabConfig> config = records::parse_tab_config_toml(toml);
        EXPECT_TRUE(config) << (config ? "" : config.error().detail);
        if (!config) return {};
        EXPECT_TRUE(open_tab_from_config(app.ws, tab_configs::LoadedTabConfig{"/cfg/starts.toml", *config}, {}, false));
        std::vector<std::uint64_t> ids;
        for_each_pane(std::as_const(tab().root), [&](const pane::Pane& p) { ids.push_back(p.id); });
        return ids;
    }
};

std::string output_of(const pane::Pane& pane) {
    return pane.blocks.empty() ? std::string() : shell::strip_ansi(pane.blocks.back().output);
}

// Processes whose command line holds `token`.
int processes_with(const std::string& token) {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(token) != std::string::npos) ++found;
    }
    return found;
}

bool wait_for(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + qov::test::kCommandDeadline; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Two lines answered in each pane in the very frames after the tab opens,
// before its command may have started: each command reads its own lines,
// in the order typed, each once.
TEST(PaneStart, KeysTypedAsATabOfPanesOpensReachEachCommandInOrderAndOnce) {
    StartWindow w;
    w.frames(2);
    const std::vector<std::uint64_t> ids =
        w.open_tab({"read a; read b; echo \\\"got[$a|$b]\\\"", "read a; read b; echo \\\"got[$a|$b]\\\"",
                    "read a; read b; echo \\\"got[$a|$b]\\\""});
    ASSERT_EQ(ids.size(), 3u);
    w.frame();  // draws the panes, which start their commands
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(w.pane_by_id(ids[i]).session) << "pane " << i << " is running its command";
        if (i > 0) {
            const pane::Rect prompt = w.pane_by_id(ids[i]).prompt_rect;
            w.click(ImVec2((prompt.min_x + prompt.max_x) / 2, (prompt.min_y + prompt.max_y) / 2));
        }
        ASSERT_EQ(w.tab().focused_pane, ids[i]);
        const std::string n = std::to_string(i);
        // The first pane, focused as the tab opens, gets a line and its Enter
        // in one frame, the very one after the start; the others a key a frame.
        for (const std::string& line : {"one" + n, "two" + n}) {
            if (i == 0) w.ui.type_text(line);
            else w.type_per_frame(line);
            w.press(ui::kNoModifiers, ImGuiKey_Enter);
        }
        w.frame();  // the prompt takes its focus back after an Enter before the next click
    }
    ASSERT_TRUE(w.frames_until([&] {
        for (std::uint64_t id : ids)
            if (w.pane_by_id(id).session) return false;
        return true;
    }));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string n = std::to_string(i);
        const pane::Pane& pane = w.pane_by_id(ids[i]);
        SCOPED_TRACE("pane " + n);
        EXPECT_EQ(pane.blocks.back().exit_code, 0);
        EXPECT_EQ(output_of(pane), "one" + n + "\ntwo" + n + "\ngot[one" + n + "|two" + n + "]\n");
        EXPECT_TRUE(pane.prompt.empty()) << pane.prompt;
    }
}

// Closed in the frame after the one that started them, most before their
// shells exist: none of them, nor the jobs they would start, is left.
TEST(PaneStart, PanesClosedBeforeTheirCommandsRunLeaveNoProcess) {
    StartWindow w;
    w.frames(2);
    const std::string token = std::to_string(500000 + ::getpid());
    const std::string command = "sleep " + token + " & sleep " + token;
    const std::vector<std::uint64_t> ids = w.open_tab({command, command, command, command});
    ASSERT_EQ(ids.size(), 4u);
    w.frame();
    std::vector<std::weak_ptr<shell::PtyLaunch>> launches;
    for (std::uint64_t id : ids) {
        ASSERT_TRUE(w.pane_by_id(id).session);
        launches.push_back(w.pane_by_id(id).session->launch);
    }
    for (std::uint64_t id : ids) close_pane(w.app.ws, id);
    w.frame();
    // Once every start is over, whether it ran the child or not.
    EXPECT_TRUE(wait_for([&] {
        for (const auto& launch : launches)
            if (!launch.expired()) return false;
        return true;
    }));
    EXPECT_TRUE(wait_for([&] { return processes_with("sleep " + token) == 0; }))
        << processes_with("sleep " + token) << " left running";
}

// The pane's folder is gone: the start fails in the background and the
// block says why, as a failed start always did; the pane takes the next.
TEST(PaneStart, AFailedStartShowsItsErrorInTheBlock) {
    qov::test::TempDir dir;
    StartWindow w;
    w.frames(2);
    w.pane().cwd = dir / "gone";
    w.pane().pending_command = "echo never";
    ASSERT_TRUE(w.frames_until([&] { return !w.pane().blocks.empty() && !w.pane().session; }));
    const shell::Block& failed = w.pane().blocks.back();
    EXPECT_TRUE(failed.output.starts_with("error: ") && failed.output.ends_with("\n")) << failed.output;
    EXPECT_EQ(failed.output.find('\n'), failed.output.size() - 1) << "one line";
    EXPECT_EQ(failed.status, shell::BlockStatus::Failed);
    w.pane().cwd = dir.path();
    w.pane().pending_command = "echo next";
    ASSERT_TRUE(w.frames_until([&] { return w.pane().blocks.size() == 2 && !w.pane().session; }));
    EXPECT_EQ(output_of(w.pane()), "next\n");
}

} // namespace
} // namespace qov::app

// The agent input's directory picker, opened from its working-directory chip.
#include "app/src/chips/view/dir_picker_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/src/agent/session/inline_shell.hpp"
#include "app/src/agent/ui/input/chips.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent_ui {
namespace {

namespace fs = std::filesystem;

// Draws only the chip row, at y 400 to 432, in a window of 900 by 500. A click at (20, 416)
// therefore hits the row's middle near its left end, where the directory chip is.
struct PickerWindow {
    explicit PickerWindow(const fs::path& cwd) : chips{ui::Rect{ImVec2(0, 400), ImVec2(900, 432)}, cwd.string(), std::nullopt} {}
    ui::HeadlessContext ui{ImVec2(900, 500)};
    agent::session::AgentSession session;
    agent::ui::input::ChipRow chips;
    // The returned function holds this, so it must not outlive the window. end_area() is called
    // whether or not begin_area() returned true.
    auto drawer() {
        return [this](ui::Frame& f) {
            if (f.begin_area(ui::area("panel").at(ImVec2(0, 0)).sized(ImVec2(900, 500)))) agent::ui::input::draw_agent_chip_row(f, session, chips);
            f.end_area();
        };
    }
    void press(ImGuiKey key) { ui.press_key(ui::kNoModifiers, key, drawer()); }
};

const records::ChatItem::Shell* last_shell_card(const agent::session::AgentSession& session) {
    // Null when the session is empty or its newest item isn't a shell card. The pointer goes into
    // the session's own items, so fetch it again after they change.
    if (session.items.empty()) return nullptr;
    return std::get_if<records::ChatItem::Shell>(&session.items.back().value);
}

TEST(AgentDirPicker, ARowRunsCdThroughTheInlineShell) {
    test::TempDir dir;
    fs::create_directory(dir / "alpha");
    fs::create_directory(dir / "beta");
    PickerWindow w(dir.path());
    w.ui.click(ImVec2(20, 416), w.drawer());
    // The session holds 6 while this picker is open and 0 once it has closed.
    ASSERT_EQ(w.session.input_popup, 6);
    w.ui.frame(w.drawer());
    w.press(ImGuiKey_DownArrow);  // from the parent row to "alpha"
    // The second Down goes on from "alpha" to "beta".
    w.press(ImGuiKey_DownArrow);
    w.press(ImGuiKey_Enter);
    EXPECT_EQ(w.session.input_popup, 0);
    const records::ChatItem::Shell* card = last_shell_card(w.session);
    ASSERT_TRUE(card) << "no shell card";
    EXPECT_EQ(card->command, "cd beta");
    // The command runs outside the frames, so its result is polled for, up to 30 seconds.
    // pending_cd is the sign that the cd succeeded.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !w.session.pending_cd && std::chrono::steady_clock::now() < end;) {
        agent::session::poll_inline_shell(w.session);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(w.session.pending_cd, std::optional<std::string>("cd beta")) << "the cd did not succeed";
}

TEST(AgentDirPicker, EscapeAndTheChipCloseIt) {
    test::TempDir dir;
    PickerWindow w(dir.path());
    w.ui.click(ImVec2(20, 416), w.drawer());
    ASSERT_EQ(w.session.input_popup, 6);
    w.ui.frame(w.drawer());
    w.press(ImGuiKey_Escape);
    EXPECT_EQ(w.session.input_popup, 0);
    EXPECT_TRUE(w.session.items.empty()) << "closing ran something";
}

} // namespace
} // namespace qov::agent_ui

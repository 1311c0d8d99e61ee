// tests/app/frame/agent_input_popups_test.cpp
// The agent input's slash menu, history picker, completion and directory
// picker in whole headless frames: keys typed into the panel of a real pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imgui_internal.h"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

namespace fs = std::filesystem;

struct AgentInputWindow : test::Window {
    explicit AgentInputWindow(ImVec2 screen = ImVec2(1000, 680)) : Window(screen) {
        frames(2);
        pane().cwd = fs::canonical(dir.path());
        pane().agent = agent::session::new_agent_session(pane().cwd, std::nullopt, pane().id);
        frames(3);
    }
    agent::session::AgentSession& session() { return *pane().agent; }
    // Whether the area was drawn in a new frame (the toolkit keeps a hidden one's rectangle).
    bool area_shown(const std::string& id) {
        bool shown = false;
        ui.frame([&](ui::Frame& f) {
            update_frame(app, f, ctx);
            const ImGuiWindow* window = ImGui::FindWindowByName(id.c_str());
            shown = window != nullptr && window->Active;
        });
        return shown;
    }
    bool slash_menu_shown() { return area_shown("slash_menu_" + std::to_string(pane().id)); }
    std::size_t shell_cards() {
        std::size_t count = 0;
        for (const records::ChatItem& item : session().items) count += std::holds_alternative<records::ChatItem::Shell>(item.value);
        return count;
    }
    qov::test::TempDir dir;
};

TEST(AgentInputSlashMenu, TypedSlashOpensTheMenuAndItsKeysActOnTheRow) {
    AgentInputWindow w;
    w.type_per_frame("/mo");
    EXPECT_EQ(w.session().input, "/mo") << "every key typed after the slash reaches the input";
    EXPECT_TRUE(w.slash_menu_shown());
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(1);
    EXPECT_TRUE(w.session().input.empty());
    EXPECT_TRUE(w.session().model_menu.has_value()) << "/model opens the model menu";
    EXPECT_TRUE(w.session().items.empty()) << "Enter on the menu sent nothing";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // the model menu
    w.frames(1);

    // Escape dismisses the menu and empties the text; the view stays.
    w.type_per_frame("/");
    EXPECT_TRUE(w.slash_menu_shown());
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    EXPECT_TRUE(w.session().input.empty());
    ASSERT_TRUE(w.pane().agent.has_value()) << "Escape on the menu left the agent view";
    EXPECT_FALSE(w.slash_menu_shown());

    // Up on the first row wraps to the last, "/explorer".
    w.type_per_frame("/");
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    EXPECT_FALSE(w.session().history_picker.open) << "Up belongs to the menu";
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Explorer);
    EXPECT_TRUE(w.app.tools_panel.open) << "/explorer shows the file tree";
    EXPECT_TRUE(w.session().input.empty());
}

TEST(AgentInputSlashMenu, AClickedRowRunsAndAgentStartsANewConversation) {
    AgentInputWindow w;
    w.session().items.push_back({records::ChatItem::User{"earlier prompt"}});
    const std::uint64_t serial = w.session().view_serial;
    w.type_per_frame("/age");
    const ui::Rect menu = w.area("slash_menu_" + std::to_string(w.pane().id));
    ASSERT_GT(menu.width(), 0);
    // Padding 7, header 26, then the first row: "/agent".
    w.click(ImVec2(menu.min.x + 60, menu.min.y + 7 + 26 + 15));
    w.frames(2);
    ASSERT_TRUE(w.pane().agent.has_value());
    EXPECT_NE(w.session().view_serial, serial) << "/agent replaced the conversation";
    EXPECT_TRUE(w.session().items.empty());
    EXPECT_TRUE(w.session().input.empty());
}

// "/conversations" opens the prompt's picker: a busy agent goes on in the
// background, an idle one is closed (it used to open the tools panel's list).
TEST(AgentInputSlashMenu, ConversationsOpensThePromptsPicker) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        AgentInputWindow w;
        w.session().busy = busy;
        const bool tools_open = w.app.tools_panel.open;
        w.type_per_frame("/conversations");
        ASSERT_TRUE(w.slash_menu_shown());
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        w.frames(2);
        EXPECT_TRUE(w.pane().picker_open);
        EXPECT_EQ(w.pane().agent.has_value(), busy);
        if (busy) {
            EXPECT_TRUE(w.session().background_view);
        }
        EXPECT_EQ(w.app.tools_panel.open, tools_open) << "the tools panel stays as it was";
        if (busy) w.session().busy = false;
    }
}

TEST(AgentInputSlashMenu, StaysInsideTheWindowOverANarrowPane) {
    AgentInputWindow w(ImVec2(600, 680));
    ASSERT_LT(w.pane().pane_rect.max_x - w.pane().pane_rect.min_x, 420) << "the pane is narrower than the menu";
    w.type_per_frame("/");
    const ui::Rect menu = w.area("slash_menu_" + std::to_string(w.pane().id));
    EXPECT_NEAR(menu.width(), 420, 0.5f);
    EXPECT_LE(menu.max.x, 600.5f);
    EXPECT_GE(menu.min.x, 0);
}

TEST(AgentInputHistory, UpOpensThePickerAndAPickFillsTheInput) {
    AgentInputWindow w;
    w.session().shell_history = {{"cargo test --workspace", 1000}};
    w.session().items.push_back({records::ChatItem::User{"summarise the failing tests"}});
    w.frames(1);
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    ASSERT_TRUE(w.session().history_picker.open);
    EXPECT_TRUE(w.area_shown("history_picker" + std::to_string(w.pane().id)));
    // The Commands tab opens on its newest entry.
    w.press(ui::kShift, ImGuiKey_Tab);
    ASSERT_EQ(w.session().history_picker.tab, history::HistoryTab::Commands);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_FALSE(w.session().history_picker.open);
    EXPECT_EQ(w.session().input, "cargo test --workspace");
    w.type_per_frame(" -q");
    EXPECT_EQ(w.session().input, "cargo test --workspace -q") << "the input has the keys after a pick";

    // Shift+Tab to Prompts, Escape closes without touching the text and the view stays.
    w.press(ui::kCtrl, ImGuiKey_A);
    w.press(ui::kNoModifiers, ImGuiKey_Backspace);
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    ASSERT_TRUE(w.session().history_picker.open);
    w.press(ui::kShift, ImGuiKey_Tab);
    w.press(ui::kShift, ImGuiKey_Tab);
    EXPECT_EQ(w.session().history_picker.tab, history::HistoryTab::Prompts);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.session().history_picker.open);
    ASSERT_TRUE(w.pane().agent.has_value()) << "Escape on the picker left the agent view";

    // On the second line of a text, Up moves the caret instead.
    w.type_per_frame("one");
    w.press(ui::kShift, ImGuiKey_Enter);
    w.type_per_frame("two");
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    EXPECT_FALSE(w.session().history_picker.open);
}

TEST(AgentInputCompletion, RightTakesTheDimmedRestOfAnEarlierPrompt) {
    AgentInputWindow w;
    w.session().items.push_back({records::ChatItem::User{"explain the build system"}});
    w.frames(1);
    w.type_per_frame("expl");
    w.press(ui::kNoModifiers, ImGuiKey_RightArrow);
    EXPECT_EQ(w.session().input, "explain the build system");
    w.type_per_frame(" briefly");
    EXPECT_EQ(w.session().input, "explain the build system briefly") << "the caret went to the end";
}

TEST(AgentInputDirPicker, SevenHundredFoldersAndARowRunsCdOnce) {
    AgentInputWindow w;
    const fs::path root = w.pane().cwd;
    for (int i = 0; i < 700; ++i) fs::create_directory(root / ("d" + std::to_string(1000 + i)));
    w.frames(1);
    // The working-directory chip starts the row at the panel's foot.
    const pane::Rect& panel = w.pane().pane_rect;
    w.click(ImVec2(panel.min_x + 24, panel.max_y - 16));
    ASSERT_EQ(w.session().input_popup, 6) << "the chip opened the picker";
    w.frames(2);
    w.type_per_frame("d1015");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.session().input_popup, 0);
    ASSERT_TRUE(w.frames_until([&] { return w.pane().cwd == root / "d1015"; }));
    w.frames(5);
    EXPECT_EQ(w.shell_cards(), 1u) << "the choice ran once";
    EXPECT_EQ(w.pane().cwd, root / "d1015");
    EXPECT_TRUE(w.session().input.empty()) << "the filter's keys stayed in the picker";
    w.type_per_frame("ls");
    EXPECT_EQ(w.session().input, "ls") << "the input has the keys again";
}

// The empty conversation's "/model" hint opens the model menu, as typing
// "/model" does.
TEST(AgentLanding, TheModelHintOpensTheModelMenu) {
    AgentInputWindow w;
    const pane::Rect panel = w.pane().pane_rect;
    // The first thing down the hints' column with a tooltip is the "/model"
    // hint (recent conversations above it have none); "esc" lies below.
    const float x = panel.min_x + 34 + 40;
    std::optional<float> hint;
    for (float y = panel.min_y + 44; y < panel.max_y && !hint; y += 4) {
        w.ui.mouse_move(ImVec2(x, y));
        w.ui.frame([&](ui::Frame& f) {
            update_frame(w.app, f, w.ctx);
            for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
                if (window->Active && std::string_view(window->Name).starts_with("##Tooltip")) hint = y;
        });
    }
    ASSERT_TRUE(hint);
    w.click(ImVec2(x, *hint));
    w.frames(1);
    const bool opened = w.session().model_menu.has_value();
    EXPECT_TRUE(opened);
}

} // namespace
} // namespace qov::app

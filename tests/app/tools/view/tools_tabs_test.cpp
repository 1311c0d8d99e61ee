// tests/app/tools/view/tools_tabs_test.cpp
#include <gtest/gtest.h>

#include "app/src/agent/relay/session.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/tools_session.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "platform/src/process.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app::test {
namespace {
namespace fs = std::filesystem;

pane::Rect tools_rect(Window& w) {
    LayoutOptions options;
    options.tools = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const ui::Rect screen = w.area("central_panel");
    return *central_layout(pane::Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options).tools_rect;
}

// The tree's rows sit under the 38-point tab row, 2 points of space and
// the 30-point header, 24 points each.
ImVec2 tree_row(const pane::Rect& tools, int index) {
    return ImVec2(tools.min_x + 90, tools.min_y + 38 + 2 + 30 + 24.0f * static_cast<float>(index) + 12);
}

class ToolsTabs : public ::qov::test::TempDirTest {
protected:
    void open_on(Window& w, tools::ToolsView view) {
        w.pane().cwd = temp.path();
        tools::show_tools_view(w.app.tools_panel, view);
        w.app.tools_panel.focus_search = true;
        w.frames(2);
    }
};

TEST_F(ToolsTabs, ExplorerClicksExpandAFolderAndTheMenuRenamesWithoutReplacing) {
    temp.write("src/main.cpp", "int main() {}\n");
    temp.write("notes.txt", "n");
    temp.write("taken.txt", "t");
    Window w(ImVec2(1400, 800));
    open_on(w, tools::ToolsView::Explorer);
    tools::ExplorerState& explorer = w.app.tools_panel.files.explorer;
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 3; }));
    EXPECT_EQ(explorer.root, temp.path()) << "not a repository: the folder itself";
    const pane::Rect tools = tools_rect(w);

    w.click(tree_row(tools, 0));
    EXPECT_TRUE(explorer.expanded.contains(temp / "src"));
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 4; }));
    EXPECT_EQ(tools::shown_rows(explorer)[1].label, "main.cpp");

    // A secondary click opens the menu; "Rename" (its fourth row) opens the field.
    const ImVec2 notes = tree_row(tools, 2);
    w.ui.mouse_move(notes);
    w.frame();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    w.frame();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
    w.frame();
    ASSERT_TRUE(explorer.menu);
    EXPECT_EQ(explorer.menu->path, temp / "notes.txt");
    w.click(ImVec2(notes.x + 20, notes.y + 5 + 27 * 3 + 13));
    ASSERT_EQ(explorer.rename_target, temp / "notes.txt");
    w.frames(2);
    ASSERT_EQ(explorer.rename_target, temp / "notes.txt") << "the field stays open";
    w.press(ui::kCtrl, ImGuiKey_A);
    w.ui.type_text("taken.txt");
    w.frame();
    EXPECT_EQ(explorer.rename_text, "taken.txt");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_FALSE(explorer.rename_target) << "Enter commits";
    // The rename runs on a worker; its failure comes back to the status line.
    EXPECT_TRUE(w.frames_until(
        [&] { return w.app.status.toast_text == "Could not rename to \u201ctaken.txt\u201d: File exists"; }));
    EXPECT_EQ(::qov::test::read_file(temp / "taken.txt"), "t");
    EXPECT_TRUE(fs::exists(temp / "notes.txt"));
}

// A secondary click on row `index` of the tree.
void open_row_menu(Window& w, const pane::Rect& tools, int index) {
    w.ui.mouse_move(tree_row(tools, index));
    w.frame();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    w.frame();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
    w.frame();
}

// A menu opened low in the tree opens upward, inside the window, so its
// last rows can be reached (they used to run off its bottom).
TEST_F(ToolsTabs, AMenuOpenedLowStaysInsideTheWindow) {
    for (int i = 0; i < 30; ++i) temp.write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt", "");
    Window w(ImVec2(1000, 680));
    open_on(w, tools::ToolsView::Explorer);
    tools::ExplorerState& explorer = w.app.tools_panel.files.explorer;
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 30; }));
    const pane::Rect tools = tools_rect(w);
    const int row = 18;  // near the window's bottom
    ASSERT_LT(tree_row(tools, row).y, 680.0f - 30);
    open_row_menu(w, tools, row);
    ASSERT_TRUE(explorer.menu);
    w.frame();
    const ui::Rect menu = w.area("tree_ctx_menu");
    EXPECT_LE(menu.max.y, 680.0f);
    EXPECT_GE(menu.min.y, 0.0f);
    // The last row, "Copy Relative Path", copies the file's name.
    const std::string name = explorer.menu->path.filename().string();
    w.ui.set_clipboard("");
    w.click(ImVec2(menu.min.x + 40, menu.max.y - 5 - 13));
    EXPECT_EQ(w.ui.clipboard(), name);
}

// Delete moves the file to the trash on a worker and offers Undo, which
// puts it back.
TEST_F(ToolsTabs, DeleteMovesToTheTrashAndUndoPutsItBack) {
    temp.write("doomed.txt", "kept");
    Window w(ImVec2(1400, 800));
    open_on(w, tools::ToolsView::Explorer);
    tools::ExplorerState& explorer = w.app.tools_panel.files.explorer;
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 1; }));
    const pane::Rect tools = tools_rect(w);
    open_row_menu(w, tools, 0);
    ASSERT_TRUE(explorer.menu);
    const ImVec2 row = tree_row(tools, 0);
    w.click(ImVec2(row.x + 20, row.y + 5 + 31 * 4 + 13));  // "Delete", the fifth row (27 points and spacing)
    ASSERT_TRUE(w.frames_until([&] { return explorer.notice.has_value(); })) << w.app.status.toast_text.value_or("");
    EXPECT_FALSE(fs::exists(temp / "doomed.txt"));
    EXPECT_EQ(explorer.notice->text, "Moved doomed.txt to the trash");
    ASSERT_TRUE(explorer.notice->undo) << "the isolated home's own trash";
    EXPECT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).empty(); })) << "the tree follows";

    // "Undo" sits at the right end of the notice along the panel's bottom.
    const float undo_y = tools.max_y - 19;
    for (float x = tools.max_x - 12; x > tools.max_x - 60 && explorer.notice; x -= 4) w.click(ImVec2(x, undo_y));
    ASSERT_TRUE(w.frames_until([&] { return fs::exists(temp / "doomed.txt"); }));
    EXPECT_EQ(::qov::test::read_file(temp / "doomed.txt"), "kept");
    EXPECT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 1; }));
}

// A file made by another program (a shell in a pane) shows in the tree
// without a click or a pointer move.
TEST_F(ToolsTabs, FilesMadeFromAShellAppearInTheTree) {
    Window w(ImVec2(1400, 800));
    open_on(w, tools::ToolsView::Explorer);
    tools::ExplorerState& explorer = w.app.tools_panel.files.explorer;
    ASSERT_TRUE(w.frames_until([&] { return explorer.listing_cache.contains(temp.path()); }));
    ASSERT_TRUE(tools::shown_rows(explorer).empty());
    platform::SpawnOptions shell;
    shell.argv = {"sh", "-c", "mkdir -p src && echo hello > src/a.txt"};
    shell.cwd = temp.path().string();
    ASSERT_TRUE(platform::run_captured(shell, std::chrono::seconds(30)));
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 1; }));
    EXPECT_EQ(tools::shown_rows(explorer)[0].label, "src");

    // An expanded folder is watched too.
    w.click(tree_row(tools_rect(w), 0));
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 2; }));
    temp.write("src/b.txt", "");
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 3; }));
    EXPECT_EQ(tools::shown_rows(explorer)[2].label, "b.txt");
}

// The explorer shows the repository from its root while the pane works in
// a folder below it: the dropped file is named from the pane's folder, so
// its shell finds it (it used to get "src/main.cpp" in src).
TEST_F(ToolsTabs, AFileDraggedFromTheTreeIsNamedFromThePanesFolder) {
    temp.write("src/main.cpp", "int main() {}\n");
    platform::SpawnOptions init;
    init.argv = {"git", "-C", temp.path().string(), "init", "-q"};
    ASSERT_TRUE(platform::run_captured(init, std::chrono::seconds(30)));
    Window w(ImVec2(1400, 800));
    open_on(w, tools::ToolsView::Explorer);
    w.pane().cwd = temp / "src";
    tools::ExplorerState& explorer = w.app.tools_panel.files.explorer;
    ASSERT_TRUE(w.frames_until([&] { return explorer.root == temp.path() && !tools::shown_rows(explorer).empty(); }))
        << explorer.root;
    const pane::Rect tools = tools_rect(w);
    if (tools::shown_rows(explorer).size() == 1) w.click(tree_row(tools, 0));
    ASSERT_TRUE(w.frames_until([&] { return tools::shown_rows(explorer).size() == 2; }));
    ASSERT_EQ(tools::shown_rows(explorer)[1].label, "main.cpp");

    // Released over the pane's blocks, away from its prompt: nothing lands.
    const pane::Rect pane = w.pane().pane_rect;
    w.drag(tree_row(tools, 1), ImVec2((pane.min_x + pane.max_x) / 2, pane.min_y + 20));
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "");
    EXPECT_FALSE(explorer.drag_path);

    // Just above the prompt field, inside its margin.
    const pane::Rect prompt = w.pane().prompt_rect;
    w.drag(tree_row(tools, 1), ImVec2((prompt.min_x + prompt.max_x) / 2, prompt.min_y - 4));
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "main.cpp");
    EXPECT_FALSE(explorer.drag_path);
}

TEST_F(ToolsTabs, ATypedQueryIsSearchedAndAHitOpensItsFile) {
    temp.write("a.txt", "first line\nthe needle here\n");
    // The code-review page, where a hit opens, works on repositories.
    platform::SpawnOptions init;
    init.argv = {"git", "-C", temp.path().string(), "init", "-q"};
    ASSERT_TRUE(platform::run_captured(init, std::chrono::seconds(30)));
    Window w(ImVec2(1400, 800));
    open_on(w, tools::ToolsView::Explorer);
    // The header's search icon, as a user opens the tab.
    const pane::Rect tools = tools_rect(w);
    w.click(ImVec2(tools.min_x + 23 + 60, tools.min_y + 18));
    ASSERT_EQ(w.app.tools_panel.view, tools::ToolsView::Search);
    w.frames(2);
    w.type_per_frame("needle");
    tools::SearchState& search = w.app.tools_panel.files.search;
    EXPECT_EQ(search.query, "needle") << "the tab's box takes the keys as it opens";
    ASSERT_TRUE(w.frames_until([&] { return !search.hits.empty(); }));
    EXPECT_EQ(search.hits[0], (tools::SearchHit{"a.txt", "the needle here", 2}));
    // Summary, then the group's header (26) and its first hit (22).
    for (float y = tools.min_y + 120; y < tools.min_y + 260 && !w.app.ws.review && !w.app.ws.review_opening; y += 6) {
        w.click(ImVec2(tools.min_x + 80, y));
        if (!search.collapsed.empty()) w.click(ImVec2(tools.min_x + 80, y));  // the group's header: fold it back
    }
    // The page and then the file open on workers.
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review && w.app.ws.review->editor; }));
    EXPECT_EQ(w.app.ws.review->editor->path, temp / "a.txt");
}

// The header reads "SHARED NOTES", the switch, then 12 points on "Clear all"
// and 8 points further "Export".
TEST_F(ToolsTabs, TheMemoryHeaderHasClearAllThenExportAfterTheSwitch) {
    Window w(ImVec2(1400, 800));
    w.app.tools_panel.memory.consent = true;
    open_on(w, tools::ToolsView::Memory);
    tools::MemoryTab& memory = w.app.tools_panel.memory;
    ASSERT_TRUE(w.frames_until([&] { return memory.signed_out && !memory.rx; }));
    float caption = 0, clear = 0;
    w.ui.frame([&](ui::Frame& f) {
        caption = f.text_extent(ui::FontFamily::Proportional, 10.5f, "SHARED NOTES").x;
        clear = f.text_extent(ui::FontFamily::Proportional, 11.5f, "Clear all").x + 16;
    });
    const pane::Rect tools = tools_rect(w);
    const float row_y = tools.min_y + 38 + 8 + 11;
    const float clear_left = tools.min_x + 14 + caption + 8 + 34 + 12;
    w.click(ImVec2(clear_left + 10, row_y));
    ASSERT_TRUE(memory.delete_dialog_open) << "Clear all follows the switch";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    ASSERT_FALSE(memory.delete_dialog_open);
    w.click(ImVec2(clear_left + clear + 8 + 10, row_y));
    EXPECT_FALSE(memory.delete_dialog_open);
    EXPECT_TRUE(memory.rx || memory.status) << "the export started";
}

} // namespace
} // namespace qov::app::test

namespace qov::app::test {
namespace {

TEST_F(ToolsTabs, FolderActionsOpenAPaneOrATabThere) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    apply_tools_action(w.app, tools::ToolsAction{tools::ToolsAction::Kind::OpenInNewPane, temp.path().string(), {}, 0});
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    EXPECT_EQ(focused_pane(w.app)->cwd, temp.path());
    apply_tools_action(w.app, tools::ToolsAction{tools::ToolsAction::Kind::OpenInNewTab, (temp / "x").string(), {}, 0});
    ASSERT_EQ(w.app.ws.tabs.size(), 2u);
    EXPECT_EQ(focused_pane(w.app)->cwd, temp / "x");
}

// A saved prompt chosen in the Drive lands where the user types: the agent
// input while the agent view shows, the terminal prompt once it is put away.
TEST_F(ToolsTabs, AChosenPromptLandsWhereTheUserTypes) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    new_agent_tab(w.app.ws);
    w.frames(2);
    pane::Pane& agent_pane = *focused_pane(w.app);
    ASSERT_TRUE(agent_pane.agent);
    apply_tools_action(w.app, tools::ToolsAction{tools::ToolsAction::Kind::SetPrompt, "Review the diff", {}, 0});
    EXPECT_EQ(agent_pane.agent->input, "Review the diff");
    EXPECT_TRUE(agent_pane.prompt.empty()) << "went into the prompt hidden behind the agent view";
    agent_pane.agent->background_view = true;
    apply_tools_action(w.app, tools::ToolsAction{tools::ToolsAction::Kind::SetPrompt, "make test", {}, 0});
    EXPECT_EQ(agent_pane.prompt, "make test");
}

TEST_F(ToolsTabs, TheAgentsMemoryChipOpensTheMemoryTabForItsFolder) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    new_agent_tab(w.app.ws);
    w.frames(2);
    pane::Pane& agent_pane = w.pane(1);
    ASSERT_TRUE(agent_pane.agent);
    agent_pane.cwd = temp.path();
    agent_pane.agent->memory_requested = true;
    w.frames(2);
    EXPECT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Memory);
    EXPECT_EQ(w.app.tools_panel.memory.identity_dir, temp.path());
}

// Signed out, the memory tab asks for a sign-in instead of blaming the
// network, and the relay is not asked at all.
TEST_F(ToolsTabs, SignedOutTheMemoryTabAsksForASignIn) {
    Window w(ImVec2(1400, 800));
    ASSERT_FALSE(agent::relay::is_signed_in());
    w.app.tools_panel.memory.consent = true;
    open_on(w, tools::ToolsView::Memory);
    tools::MemoryTab& memory = w.app.tools_panel.memory;
    ASSERT_TRUE(w.frames_until([&] { return memory.signed_out && !memory.rx; }));
    EXPECT_FALSE(memory.list_failed);
    EXPECT_EQ(tools::memory_notes_hint(memory, 0), tools::kSignInText);
}

} // namespace
} // namespace qov::app::test

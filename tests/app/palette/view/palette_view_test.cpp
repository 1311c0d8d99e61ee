// tests/app/palette/view/palette_view_test.cpp
#include "app/src/palette/view/palette_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/src/palette/palette_filter.hpp"
#include "imgui_internal.h"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::palette::view {
namespace {

using app::test::Window;

// The top-left corner of the palette's result list in the last frame.
ImVec2 results_origin(app::test::Window& w) {
    // Stays negative when no result list is found, which a caller can check before it aims the
    // mouse.
    ImVec2 at(-1, -1);
    // Runs a whole frame of the app, so calling this also moves the palette on by one frame. The
    // name is searched for a part because ImGui builds a child window's full name from its
    // parent's name and an id.
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).find("palette_results") != std::string_view::npos) at = window->Pos;
    });
    return at;
}

// Opens the palette with Ctrl+P. Callers type straight afterwards, so the frames after the key
// must be enough for the query field to take the focus.
void open_palette(app::test::Window& w) {
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_P);
    w.frames(2);
    ASSERT_TRUE(w.app.palette.open);
}

TEST(PaletteView, KeysStopAtTheEndsAndEnterNeedsAResult) {
    app::test::Window w;
    open_palette(w);
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    EXPECT_EQ(w.app.palette.selected, 0u);
    // Six presses on four rows would end on row 2 if the selection wrapped.
    for (int i = 0; i < 6; ++i) w.press(ui::kNoModifiers, ImGuiKey_DownArrow);
    EXPECT_EQ(w.app.palette.selected, 3u) << "four suggested rows, no wrap";

    w.ui.type_text("zzqqxx");
    w.frames(2);
    // Typing moved the selection from row 3 back to the top, so it cannot point past a list that
    // has become shorter.
    EXPECT_EQ(w.app.palette.selected, 0u);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_TRUE(w.app.palette.open) << "Enter on \"No matches\" closed the palette";
    // Still one tab: Enter without a result neither closed the palette nor ran a command such as
    // opening a tab.
    EXPECT_EQ(w.app.ws.tabs.size(), 1u);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.palette.open);
    EXPECT_EQ(w.app.ws.tabs.size(), 1u);
}

// After the frame that took the typed keys, the frames the idle window runs
// by itself leave the palette as it stays: rows ranked for the query, the
// window fitted to them.
TEST(PaletteView, TypedRowsShowWithoutFurtherInput) {
    app::test::Window w;
    open_palette(w);
    w.ui.type_text("split right");
    // Exactly one frame takes the typed text. More frames here would hide a layout that settles
    // only when something else causes a redraw.
    w.frame();
    ASSERT_EQ(w.app.palette.query, "split right");
    w.idle_frames();
    const ui::Rect idle = Window::drawn_area("palette");
    float rows_height = 0;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(window->Name).find("palette_results") != std::string_view::npos) rows_height = window->Size.y;
    // A row is 37 points high, so this height proves that the list was already filtered and
    // resized to its single match.
    EXPECT_EQ(rows_height, 37) << "one row: Split Pane Right";
    // Frames beyond the idle ones must change nothing; a different height now would mean that the
    // window had gone idle too early.
    w.frames(5);
    EXPECT_EQ(Window::drawn_area("palette").height(), idle.height());
}

// A click and Enter reach the palette together while they point at different rows. Only the
// clicked row may run, and only once, so the test uses two commands that each flip a setting of
// their own.
TEST(PaletteView, AClickedRowWinsOverEnter) {
    app::test::Window w;
    open_palette(w);
    w.ui.type_text("toggle");
    w.frames(2);
    ASSERT_EQ(w.app.palette.selected, 0u);
    const ImVec2 rows = results_origin(w);
    ASSERT_GE(rows.y, 0);
    const bool vertical = w.app.tab_settings.use_vertical_tabs;
    const bool tools = w.app.tools_panel.open;
    // Row 0 (Toggle Vertical Tabs) is selected; the click goes to Toggle Tools Panel.
    const std::vector<palette::PaletteItem> listed = palette::filter_palette(w.app.palette);
    ASSERT_GE(listed.size(), 2u);
    ASSERT_EQ(listed[0], (palette::PaletteItem{palette::PaletteItemKind::Command, 6}));
    ASSERT_EQ(listed[1], (palette::PaletteItem{palette::PaletteItemKind::Command, 7}));
    // Aims at the middle of the second row: 37 points skip the first row and 18 go about half way
    // into the next. The frame after the move lets the row notice the mouse before the button goes
    // down.
    w.ui.mouse_move(ImVec2(rows.x + 100, rows.y + 37 + 18));
    w.frame();
    // Button down, Enter and button up are all sent before the next frame, so that the palette has
    // to choose between them.
    w.ui.mouse_button(ui::Press::Down);
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Enter, w.drawer());
    w.ui.mouse_button(ui::Press::Up);
    w.frame();
    EXPECT_FALSE(w.app.palette.open);
    EXPECT_NE(w.app.tools_panel.open, tools) << "the clicked Toggle Tools Panel did not run";
    EXPECT_EQ(w.app.tab_settings.use_vertical_tabs, vertical) << "Enter ran the selected row as well";
}

TEST(PaletteView, ACategoryChipOffersOnlyItsCommands) {
    app::test::Window w;
    open_palette(w);
    const ImVec2 rows = results_origin(w);
    // The chips' row (22 points high) ends 40.5 points above the list: "Suggested", its gaps and a line.
    w.click(ImVec2(rows.x + 16 + 20, rows.y - 40.5f - 11));
    w.frames(2);
    ASSERT_EQ(w.app.palette.category, std::optional<std::string_view>("pane"));
    EXPECT_TRUE(palette::filter_palette(w.app.palette).empty()) << "no pane command is listed when empty";
    // Typed right after the click on the chip, so the query field must still receive the keys.
    w.ui.type_text("sp");
    w.frames(2);
    // The three rows are the pane commands that "sp" finds. Enter takes the first, Split Pane
    // Right, and the tab goes from one pane to two.
    EXPECT_EQ(palette::filter_palette(w.app.palette).size(), 3u);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(w.app.palette.open);
    EXPECT_EQ(app::count_panes(w.app.ws.tabs[0].root), 2u) << "Split Pane Right did not run";
}

// Follows a file from the scan through the ranking into the editor, then checks that the keyboard
// returns to the pane. The files are never added to git, which also shows that untracked files are
// offered.
TEST(PaletteView, AProjectFileOpensInTheReviewEditor) {
    ::qov::test::TempDir repo;
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
    repo.write("src/alpha_widget.cpp", "int main() {}\n");
    repo.write("notes.md", "notes\n");
    app::test::Window w;
    // Must be set before the palette opens, because opening starts the scan of the pane's folder.
    w.pane().cwd = repo.path();
    open_palette(w);
    // The scan finishes in the background and its result is taken up while frames run, so the test
    // keeps drawing until both files have arrived.
    ASSERT_TRUE(w.frames_until([&] { return w.app.palette.project_files.size() == 2; }, std::chrono::seconds(30)));
    // The letters need not be adjacent: "alpha" matches as a run and 'w' follows the underscore.
    // "notes.md" has no 'a' and drops out.
    w.ui.type_text("alphaw");
    w.frames(2);
    const std::vector<palette::PaletteItem> results = palette::filter_palette(w.app.palette);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].kind, palette::PaletteItemKind::File);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(w.app.palette.open);
    // The root is found and the file read on workers.
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review && w.app.ws.review->editor; }, std::chrono::seconds(30)));
    // The palette lists paths relative to the project, while the editor holds the full path.
    EXPECT_EQ(w.app.ws.review->editor->path, repo.path() / "src/alpha_widget.cpp");
    EXPECT_EQ(w.app.ws.review->editor->text, "int main() {}\n");
    w.frames(2);
    EXPECT_TRUE(w.pane().prompt_focused) << "the pane's prompt did not take the keys back";
}

// "/open-file" typed at the prompt: the palette over the pane's files, its
// field holding the keys typed next.
TEST(PaletteView, OpenFileAtThePromptListsFilesAndTakesTheKeys) {
    ::qov::test::TempDir repo;
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
    repo.write("lib/beta_module.py", "x = 1\n");
    repo.write("docs/gamma.md", "g\n");
    app::test::Window w;
    w.pane().cwd = repo.path();
    w.frames(2);
    w.type_per_frame("/open-file");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.app.palette.open);
    ASSERT_TRUE(w.frames_until([&] { return w.app.palette.project_files.size() == 2; }, std::chrono::seconds(30)));
    // A blank query lists files here, whereas the palette opened with Ctrl+P shows suggested
    // commands. The indexes follow the sorted paths: docs/gamma.md is 0 and lib/beta_module.py is
    // 1.
    EXPECT_EQ(palette::filter_palette(w.app.palette),
              (std::vector<palette::PaletteItem>{{palette::PaletteItemKind::File, 0}, {palette::PaletteItemKind::File, 1}}))
        << "the files, not the suggested commands";
    w.type_per_frame("beta");
    EXPECT_EQ(w.app.palette.query, "beta");
    // Also shows that the command itself was removed from the prompt when Enter ran it.
    EXPECT_EQ(w.pane().prompt, "") << "the keys went to the hidden prompt";
    EXPECT_EQ(palette::filter_palette(w.app.palette),
              (std::vector<palette::PaletteItem>{{palette::PaletteItemKind::File, 1}}));
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(w.app.palette.open);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review && w.app.ws.review->editor; }, std::chrono::seconds(30)));
    EXPECT_EQ(w.app.ws.review->editor->path, repo.path() / "lib/beta_module.py");
}

TEST(PaletteView, OpenFileListsTheFocusedPanesFiles) {
    ::qov::test::TempDir repo;
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
    repo.write("lib/beta_module.py", "x = 1\n");
    app::test::Window w;
    w.pane().cwd = repo.path();
    w.frames(2);
    // What the pane's "/open-file" leaves for the frame.
    w.pane().open_file_request = true;
    // A single frame has to be enough to act on the request and open the palette; only the file
    // list may arrive later.
    w.frame();
    ASSERT_TRUE(w.app.palette.open);
    ASSERT_TRUE(w.frames_until([&] { return w.app.palette.project_files.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(w.app.palette.project_files[0], "lib/beta_module.py");
    // The palette opens with an empty field, so nothing typed earlier narrows the files.
    EXPECT_TRUE(w.app.palette.query.empty());
}

} // namespace
} // namespace qov::palette::view

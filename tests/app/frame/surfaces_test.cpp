// tests/app/frame/surfaces_test.cpp
// Every surface the window can open holds the keys while it is the top, and
// clicks and keys land where they are aimed: nothing typed or clicked
// throws work away unasked.
#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/agent_session.hpp"
#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/overlays.hpp"
#include "app/src/app/frame/session_overlays.hpp"
#include "app/src/app/frame/surfaces.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/param_dialog.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/history/history_picker.hpp"
#include "app/src/markdown_view/links.hpp"
#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/review/review_page.hpp"
#include "app/src/tools/drive_panel.hpp"
#include "platform/src/text.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "platform/src/clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

// Drives a headless window through its dialogs, menus and pages and checks where keys and clicks
// go. The central test walks the alternatives of the Surface variant by index: overload resolution
// picks the matching open function, keys are pressed while a command runs behind the surface, and
// reset clears the state for the next one. Most openers just set app state, and the drawn frames
// bring open_surfaces into step with it, so tests draw a few frames between a change and a check.
// The later tests cover the block menu, typing focus, Ctrl+W and closing a pane whose command
// still runs.
struct SurfaceWindow : test::Window {
    using test::Window::Window;
    // Looks the focused pane up at each call, so after a split or a close it gives the pane that
    // has the focus now, not the one a test began with. There must be one, as the result is
    // dereferenced.
    pane::Pane& pane() { return *focused_pane(app); }
    void press_enter() { press(ui::kNoModifiers, ImGuiKey_Enter); }
    void run(std::string_view command) {
        ui.type_text(std::string(command));
        press_enter();
    }
    // A failed ASSERT_TRUE returns from this function alone; the calling test goes on.
    void wait_idle() { ASSERT_TRUE(frames_until([&] { return !pane().session; })); }
};

// Surfaces are compared by their index in the variant, not by contents. The back of the stack is
// the top, and an empty stack gives false.
bool is_top(const App& app, std::size_t index) {
    return !app.open_surfaces.stack.empty() && app.open_surfaces.stack.back().index() == index;
}

// The centre of the "⋮" button of the focused pane's last block, which
// shows on a selected card.
std::optional<ImVec2> block_menu_button(SurfaceWindow& w) {
    // The pane must have at least one block, since back() is taken. The two frames let the
    // selected card draw its button before the glyphs are searched.
    w.pane().selected_block = w.pane().blocks.back().id;
    w.frames(2);
    const std::vector<ImVec2> dots = test::Window::glyph_centres("⋮");
    const pane::Rect pane = w.pane().pane_rect;
    std::optional<ImVec2> found;
    // The same glyph may be drawn elsewhere in the window, so only places strictly inside the pane
    // count; of several, the last one found is kept.
    for (ImVec2 at : dots)
        if (at.x > pane.min_x && at.x < pane.max_x && at.y > pane.min_y && at.y < pane.max_y) found = at;
    return found;
}

// How a test opens each surface over a pane that runs `sleep 300`. Each
// alternative of Surface needs one: a new surface without its opener here
// does not compile.
void open(SurfaceWindow& w, SettingsOpen) { w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Profiles); }
void open(SurfaceWindow& w, RunsPageOpen) { w.app.agent_runs_open = true; }
// A rename is opened on the vertical tab bar, so that bar is turned on first. The text is filled
// in so that Enter has a name to commit.
void open(SurfaceWindow& w, RenameOpen) {
    w.app.tab_settings.use_vertical_tabs = true;
    begin_rename_pane(w.app.ws, w.pane().id);
    w.app.ws.rename_text = "build";
}
void open(SurfaceWindow& w, TabBarOptionsOpen) {
    w.app.tab_settings.use_vertical_tabs = true;
    w.app.tab_bar_options_open = true;
}
void open(SurfaceWindow& w, ExplorerMenuOpen) {
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Explorer;
    w.app.tools_panel.files.explorer.menu = tools::ExplorerMenu{w.pane().cwd, true, 400, 200};
}
void open(SurfaceWindow& w, DriveNewMenuOpen) {
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Drive;
    w.app.tools_panel.drive.new_menu_open = true;
}
// This menu is opened by a real click. A draft with one variable goes into the editor so that its
// row draws a value-source button, and three frames give that button a place before it is looked
// for.
void open(SurfaceWindow& w, ValueSourceMenuOpen) {
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Drive;
    tools::EnvDraft draft;
    draft.set.title = "keys";
    draft.set.vars = {{"NAME", "value", "literal", ""}};
    w.app.tools_panel.drive.editor.object = draft;
    w.frames(3);
    const std::vector<ImVec2> keys = test::Window::glyph_centres("\u26BF");
    // A failure here returns from open alone; expect_surface_holds_keys then stops at its own
    // check that the surface is on top.
    ASSERT_FALSE(keys.empty()) << "no value-source button";
    w.click(keys.front());
}
// A typed slash opens this menu, so the editor needs a real notebook and the keyboard focus. An
// empty file is written and loaded, frames are drawn, and a click inside the editor comes before
// the slash.
void open(SurfaceWindow& w, NotebookInsertMenuOpen) {
    tools::DrivePanel& drive = w.app.tools_panel.drive;
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Drive;
    const std::filesystem::path notebook = tools::personal_folder(drive) / "keys.notebook.md";
    std::filesystem::create_directories(notebook.parent_path());
    { std::ofstream(notebook) << ""; }
    // The braces above end the stream's life, so the file is created and closed before it is
    // loaded.
    drive.editor = tools::load_text_object(notebook, platform::steady_clock().now());
    w.frames(3);
    const CentralLayout layout = w.current_layout(true);
    ASSERT_TRUE(layout.drive_editor_rect) << "no notebook editor";
    w.click(ImVec2(layout.drive_editor_rect->min_x + 120, layout.drive_editor_rect->min_y + 160));
    w.type_per_frame("/");
}
// A repository of the test's own: the review must not depend on where the
// tests run from.
const std::filesystem::path& review_repo() {
    // Both statics are set up on the first call and kept until the process ends: git init runs
    // once, and the directory outlives the windows that use it.
    static const qov::test::TempDir dir;
    static const bool made = std::system(("git init -q '" + dir.path().string() + "'").c_str()) == 0;
    EXPECT_TRUE(made);
    return dir.path();
}
// The key loop may call this again while the review is still there, so a review is opened only
// when there is none. It may take some frames to arrive, and the picker's flag lives inside it,
// hence the wait.
void open(SurfaceWindow& w, ReviewBasePickerOpen) {
    if (!w.app.ws.review) open_code_review(w.app.ws, review_repo());
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review.has_value(); }));
    w.app.ws.review->picker_open = true;
}
void open(SurfaceWindow& w, DeleteAllConfirmOpen) {
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Memory;
    w.app.tools_panel.memory.delete_dialog_open = true;
}
// Two made-up entries give Up and Enter something to act on. Choosing one must not run it, as the
// key test counts the blocks.
void open(SurfaceWindow& w, HistoryPickerOpen) {
    history::open_history_picker(w.pane().history_picker, {{"echo one"}, {"echo two"}});
}
void open(SurfaceWindow& w, ConversationPickerOpen) { w.pane().picker_open = true; }
void open(SurfaceWindow& w, ChipMenuOpen) { w.pane().chip_bar.menu = chips::ChipMenu::Directories; }
// A session already in the pane is kept, because the key loop may reopen the menu and should not
// swap the session for a new one.
void open(SurfaceWindow& w, AgentInputMenuOpen) {
    if (!w.pane().agent) w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
    history::open_history_picker(w.pane().agent->history_picker, {{"one"}, {"two"}});
}
// Clicks the button on the card of the running command, the one block the pane has at this point
// in the key test.
void open(SurfaceWindow& w, ToolkitPopupOpen) {
    const std::optional<ImVec2> button = block_menu_button(w);
    ASSERT_TRUE(button) << "no block menu button";
    w.click(*button);
}
void open(SurfaceWindow& w, PaneMenuOpen) { w.app.pane_menu = PaneMenu{true, w.pane().id, {300, 120}}; }
void open(SurfaceWindow& w, AccountMenuOpen) { w.app.account_menu = MenuAt{true, {900, 40}}; }
void open(SurfaceWindow& w, NewSessionMenuOpen) { w.app.new_session_menu = MenuAt{true, {300, 40}}; }
void open(SurfaceWindow& w, InboxOpen) { w.app.inbox_open = true; }
void open(SurfaceWindow& w, ShortcutsReferenceOpen) { w.app.shortcuts_editor_open = true; }
void open(SurfaceWindow& w, AboutCardOpen) { w.app.about_open = true; }
void open(SurfaceWindow& w, WhatsNewOpen) { w.app.whats_new_open = true; }
void open(SurfaceWindow& w, PermissionsCardOpen) { w.app.show_permissions_setup = true; }
void open(SurfaceWindow& w, SignInCardOpen) { settings::open_auth_card(w.app.sign_in); }
// No open flag is set by hand: starting the project scan is what brings the palette up.
void open(SurfaceWindow& w, PaletteOpen) {
    spawn_project_scan(w.app.palette, w.pane().cwd);
    w.app.palette.query = "zqzq";  // Enter chooses nothing
}
// The configuration is built in memory, with one parameter so that the dialog has something to ask
// for.
void open(SurfaceWindow& w, ParamDialogOpen) {
    tab_configs::LoadedTabConfig loaded{"/cfg/x.toml", {}};
    loaded.config.name = "X";
    loaded.config.params = {{"name", {}}};
    w.app.config_launch = param_dialog_state(loaded, {}, w.pane().cwd);
}
void open(SurfaceWindow& w, AdoptionDialogOpen) {
    w.app.adoption = agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveIn, 2};
}
void open(SurfaceWindow& w, CloseConfirmOpen) { w.app.close_confirm = CloseConfirm{w.pane().id}; }
void open(SurfaceWindow& w, UpdateDialogOpen) {
    w.app.update_install = update::UpdateInstall{};
    w.app.update_install->version = "9.9.9";
}
// link_prompt needs a Frame, so the pending address can be set only while one is being drawn. It
// is set after update_frame, which leaves it to the next frame to show the question.
void open(SurfaceWindow& w, LinkConfirmOpen) {
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        markdown_view::link_prompt(f).pending = "https://example.com/";
    });
}

// Closes whatever a surface's opening left behind, so the next starts clean.
void reset(SurfaceWindow& w) {
    // State is cleared directly and not through Escape, since the update dialog stays open on that
    // key. An opener that sets a new flag or optional needs it cleared here as well, or its
    // surface would lie over the next one.
    w.app.settings_window.reset();
    w.app.agent_runs_open = false;
    w.app.ws.renaming.reset();
    w.app.tab_bar_options_open = false;
    w.app.tab_settings.use_vertical_tabs = false;
    w.app.tools_panel.open = false;
    w.app.tools_panel.files.explorer.menu.reset();
    w.app.tools_panel.drive.new_menu_open = false;
    // Dropping the edited object takes away the environment draft or the notebook, and with it the
    // editor from which the value-source and insert menus were opened.
    w.app.tools_panel.drive.editor.object = std::monostate{};
    w.app.tools_panel.memory.delete_dialog_open = false;
    if (w.app.ws.review) close_code_review(w.app.ws);
    w.pane().history_picker.open = false;
    w.pane().picker_open = false;
    w.pane().chip_bar.menu = chips::ChipMenu::None;
    // The agent's history picker is part of the session and goes with it.
    w.pane().agent.reset();
    w.app.pane_menu.open = w.app.account_menu.open = w.app.new_session_menu.open = false;
    w.app.inbox_open = w.app.shortcuts_editor_open = w.app.shortcuts_pane_open = w.app.about_open = false;
    w.app.whats_new_open = w.app.show_permissions_setup = false;
    w.app.sign_in.visible = false;
    w.app.palette.open = false;
    w.app.config_launch.reset();
    w.app.adoption.reset();
    w.app.close_confirm.reset();
    w.app.update_install.reset();
    // The link prompt and ImGui's popup stack are not among the app fields cleared above, so they
    // are dealt with inside a frame. Level 0 closes the whole stack and the second argument gives
    // the focus back to the window below; ClosePopupToLevel expects a stack that is not empty,
    // hence the size check.
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        markdown_view::link_prompt(f).pending.reset();
        if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
    });
    // Enter in a picker may have put text into the prompt, and text there changes what keys such
    // as Ctrl+W do.
    qov::pane::set_prompt_text(w.pane(), "");
    w.frames(2);
}

// With `sleep 300` in the pane, each surface in turn opens on top: Ctrl+C,
// Ctrl+W, Ctrl+T, Ctrl+D, Enter and Up never reach the command, the pane or
// the window's shortcuts; Escape is the surface's, and closes it.
template <std::size_t I> void expect_surface_holds_keys(SurfaceWindow& w, std::uint64_t pane_id) {
    using T = std::variant_alternative_t<I, Surface>;
    // A default-made T serves as a tag: here it looks up the surface's name, and in open_it its
    // type selects the overload of open.
    const char* name = surface_row(Surface(T{})).name;
    SCOPED_TRACE(name);
    // Escape stands last because it is the key meant to close the surface, and the loop does not
    // open it again after that.
    const std::pair<ui::Modifiers, ImGuiKey> keys[] = {
        {ui::kCtrl, ImGuiKey_C}, {ui::kCtrl, ImGuiKey_W},           {ui::kCtrl, ImGuiKey_T},
        {ui::kCtrl, ImGuiKey_D}, {ui::kNoModifiers, ImGuiKey_Enter}, {ui::kNoModifiers, ImGuiKey_UpArrow},
        {ui::kNoModifiers, ImGuiKey_Escape},
    };
    // Used for the first opening and again whenever a key other than Escape has closed the
    // surface, so that the next key also meets an open one.
    const auto open_it = [&] {
        open(w, T{});
        w.frames(3);
    };
    open_it();
    ASSERT_TRUE(is_top(w.app, I)) << name << " is not the top surface";
    for (const auto& [modifiers, key] : keys) {
        // Enter is the question's "close it anyway": it ends the command, as asked.
        if (std::is_same_v<T, CloseConfirmOpen> && key == ImGuiKey_Enter) continue;
        SCOPED_TRACE(ImGui::GetKeyName(key));
        w.ui.set_clipboard("");
        w.press(modifiers, key);
        w.frames(2);
        // A shortcut that got through would show in one of these checks: Ctrl+T as a second tab,
        // Ctrl+D as a second pane, Ctrl+W as a lost pane, Ctrl+C as an ended session, Enter as a
        // second block. The one block expected is that of the sleep command.
        EXPECT_EQ(w.app.ws.tabs.size(), 1u);
        EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 1u);
        ASSERT_EQ(w.pane().id, pane_id);
        ASSERT_TRUE(w.pane().session.has_value()) << "the command behind the surface was stopped";
        EXPECT_EQ(w.pane().blocks.size(), 1u) << "a key ran a command";
        // An installation under way ends only through its dialog's buttons.
        if (key == ImGuiKey_Escape && !std::is_same_v<T, UpdateDialogOpen>) EXPECT_FALSE(surface_is_on(w.app.open_surfaces, I)) << "Escape did not close it";
        // Enter may be the surface's own answer (a rename is committed).
        if (!surface_is_on(w.app.open_surfaces, I) && key != ImGuiKey_Escape) open_it();
    }
    reset(w);
}

// The fold over the comma operator runs the check once for each index, in order. The indices come
// from the variant's size, so a new alternative is covered without a change here.
template <std::size_t... I> void expect_every_surface_holds_keys(SurfaceWindow& w, std::uint64_t pane_id,
                                                                 std::index_sequence<I...>) {
    (expect_surface_holds_keys<I>(w, pane_id), ...);
}

TEST(Surfaces, EachSurfaceOnTopHoldsTheKeys) {
    test::Window::forget_saved_conversations();  // the picker's Enter would open one
    SurfaceWindow w;
    w.frames(3);
    w.run("sleep 300");
    ASSERT_TRUE(w.pane().session.has_value());
    // The predicate is never true, so this simply draws frames until the 300 ms are over; the
    // result is not needed.
    w.frames_until([] { return false; }, 300ms);  // the shell reaches sleep
    expect_every_surface_holds_keys(w, w.pane().id, std::make_index_sequence<std::variant_size_v<Surface>>{});
}

TEST(Surfaces, TheLaterOpenedIsTheTopAndEscapeClosesOnlyIt) {
    SurfaceWindow w;
    w.frames(2);
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Profiles);
    // Frames are drawn between the two openings so that the settings page is on the stack before
    // the shortcuts reference, which is what makes the latter the top.
    w.frames(2);
    w.app.shortcuts_editor_open = true;
    w.frames(2);
    ASSERT_TRUE(is_top(w.app, Surface(ShortcutsReferenceOpen{}).index()));
    // The reference counts as an overlay and the settings as a page, so key_holder shows which of
    // the two has the keys, before and after the Escape.
    EXPECT_EQ(w.app.key_holder, KeyHolder::Overlay);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.shortcuts_editor_open);
    EXPECT_TRUE(w.app.settings_window.has_value()) << "one Escape closed two surfaces";
    EXPECT_EQ(w.app.key_holder, KeyHolder::Page);
}

TEST(BlockClicks, TheBlockMenuOpenedByAClickStaysOpenAndCopies) {
    SurfaceWindow w;
    w.frames(3);
    w.run("echo menu-text");
    w.wait_idle();
    w.frames(3);
    const std::optional<ImVec2> button = block_menu_button(w);
    ASSERT_TRUE(button);
    w.click(*button);
    // Checks the menu after each of ten frames, not just once, so that one which opens and then
    // closes by itself is caught, and the message tells after how many frames.
    for (int i = 0; i < 10; ++i) {
        w.frame();
        ASSERT_TRUE(surface_is_on(w.app.open_surfaces, Surface(ToolkitPopupOpen{}).index())) << "closed after " << i << " frames";
    }
    ASSERT_TRUE(test::Window::shows("Copy"));
    // glyph_centres finds single characters, not words, so the row is located by its first letter
    // once shows has confirmed that the word is drawn.
    const std::vector<ImVec2> copy = test::Window::glyph_centres("C");
    ASSERT_FALSE(copy.empty());
    // "Copy" is the menu's first row: its leftmost, topmost "C".
    std::optional<ImVec2> row;
    // Keeps the topmost "C" and, among those within one point of the same height, the leftmost.
    // From (50, 100), (20, 100.5) and (10, 130) the first is taken, the second replaces it as
    // level and further left, and the third is too low to count.
    for (ImVec2 at : copy)
        if (!row || at.y < row->y - 1 || (std::abs(at.y - row->y) <= 1 && at.x < row->x)) row = at;
    ASSERT_TRUE(row);
    w.ui.set_clipboard("");
    w.click(*row);
    w.frames(2);
    // Copy yields the command, a line break and then its output.
    EXPECT_EQ(w.ui.clipboard(), "echo menu-text\nmenu-text\n");
    EXPECT_FALSE(surface_is_on(w.app.open_surfaces, Surface(ToolkitPopupOpen{}).index()));
}

TEST(BlockClicks, AClickThatSelectsACardKeepsTheBlockKeys) {
    SurfaceWindow w;
    w.frames(3);
    w.run("echo picked");
    w.wait_idle();
    w.frames(3);
    // The draft is there to be lost: a Ctrl+C or a typed character that goes astray would change
    // it or leave it unchanged where it should grow.
    w.type_per_frame("draft");
    ASSERT_EQ(w.pane().prompt, "draft");
    const std::vector<ImVec2> text = test::Window::glyph_centres("k");  // of "picked" in the block
    // Only a "k" above the end of the pane's block content will do, so one drawn further down is
    // passed over.
    std::optional<ImVec2> in_block;
    for (ImVec2 at : text)
        if (at.y < w.pane().pane_rect.min_y + w.pane().content_height) in_block = at;
    ASSERT_TRUE(in_block);
    // 200 points to the right is past the end of this short text but still on the card, so the
    // click selects the card.
    w.click(ImVec2(in_block->x + 200, in_block->y));
    w.frames(2);
    ASSERT_EQ(w.pane().selected_block, std::optional(w.pane().blocks[0].id));
    w.ui.set_clipboard("");
    // With a card selected, Ctrl+C and Ctrl+B act on the card, while plain characters still go to
    // the prompt.
    w.press(ui::kCtrl, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), "echo picked\npicked\n");
    EXPECT_EQ(w.pane().prompt, "draft") << "Ctrl+C cleared the prompt";
    w.press(ui::kCtrl, ImGuiKey_B);
    EXPECT_TRUE(w.pane().bookmarks.contains(w.pane().blocks[0].id));
    w.type_per_frame("!");
    EXPECT_EQ(w.pane().prompt, "draft!") << "typing goes on at the prompt";
}

TEST(FocusOnOpen, GlobalSearchTakesTheTypedQuery) {
    SurfaceWindow w;
    w.frames(3);
    // Nothing is clicked before typing, so the shortcut itself must move the focus. If it did not,
    // the letters would land in the prompt and Enter would run them, leaving a block.
    w.press(ui::kCtrlShift, ImGuiKey_F);
    w.frames(2);
    w.type_per_frame("greet");
    w.press_enter();
    w.frames(3);
    EXPECT_EQ(w.app.tools_panel.files.search.query, "greet");
    EXPECT_TRUE(w.pane().blocks.empty()) << "the query ran as a command";
    EXPECT_EQ(w.pane().prompt, "");
}

TEST(FocusOnOpen, RunsPageAndSettingsTypeIntoTheirSearch) {
    SurfaceWindow w;
    w.frames(3);
    w.press(ui::kCtrlShift, ImGuiKey_M);
    w.frames(2);
    w.type_per_frame("abc");
    EXPECT_EQ(w.app.runs_dashboard.query, "abc");
    // The runs page is left before the settings open, so that each search field is tried with its
    // own surface alone.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Account);
    w.frames(2);
    w.type_per_frame("the");
    ASSERT_TRUE(w.app.settings_window);
    EXPECT_EQ(w.app.settings_window->search, "the");
    EXPECT_EQ(w.pane().prompt, "");
}

// A click on a tools-panel tab without a search box leaves the typed keys
// with the prompt.
TEST(FocusOnOpen, TypingAfterAToolsTabClickIsNeverDropped) {
    SurfaceWindow w;
    w.frames(3);
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Conversations;
    w.frames(3);
    const CentralLayout layout = w.current_layout(true);
    ASSERT_TRUE(layout.tools_rect);
    // The tabs stand in the order of kToolsViews, 30 points apart, with the first one's centre 23
    // points from the panel's left edge: index 0 is clicked at 23, index 1 at 53.
    const auto tab = [&](tools::ToolsView view) {
        const auto at = std::find(tools::kToolsViews.begin(), tools::kToolsViews.end(), view) - tools::kToolsViews.begin();
        return ImVec2(layout.tools_rect->min_x + 23 + 30 * static_cast<float>(at), layout.tools_rect->min_y + 18);
    };
    // The pointer rests on the tab for two frames before the click, so the tab is already hovered
    // when the button goes down.
    w.ui.mouse_move(tab(tools::ToolsView::Explorer));
    w.frames(2);
    w.click(tab(tools::ToolsView::Explorer));
    w.frames(2);
    ASSERT_EQ(w.app.tools_panel.view, tools::ToolsView::Explorer) << "the click missed the tab";
    w.type_per_frame("ls");
    EXPECT_EQ(w.pane().prompt, "ls") << "keys typed after the Explorer tab went nowhere";
}

TEST(PromptCtrlW, DeletesTheWordBeforeTheCaretAndKeepsThePane) {
    SurfaceWindow w;
    w.frames(3);
    // Ctrl+D splits the pane. With two panes, a Ctrl+W that closed one instead of editing the text
    // would show in the count.
    w.press(ui::kCtrl, ImGuiKey_D);
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    w.frames(2);
    w.type_per_frame("echo a b");
    w.press(ui::kCtrl, ImGuiKey_W);
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "echo a ");
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    // The text alone does not tell where the caret went; one more typed character does.
    w.type_per_frame("c");
    EXPECT_EQ(w.pane().prompt, "echo a c") << "the caret is not where the word was";
    // With nothing left to delete, the same key goes back to closing the pane.
    qov::pane::set_prompt_text(w.pane(), "");
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_W);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 1u) << "an empty prompt's Ctrl+W closes the pane";
}

// The same in an agent pane: Ctrl+W with text in the agent input rubs out a
// word there; the pane (and what else was typed) stays.
TEST(PromptCtrlW, TheAgentInputRubsOutAWordToo) {
    SurfaceWindow w;
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_D);
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    qov::pane::start_agent_in_pane(w.pane(), std::nullopt);
    ASSERT_TRUE(w.pane().agent);
    // Asks for the keyboard focus in the agent's input; the frames after it let the request take
    // effect before the typing starts.
    w.pane().agent->focus_input = true;
    w.frames(3);
    w.type_per_frame("fix the bug");
    ASSERT_EQ(w.pane().agent->input, "fix the bug");
    w.press(ui::kCtrl, ImGuiKey_W);
    w.frames(2);
    EXPECT_EQ(w.pane().agent->input, "fix the ");
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u) << "Ctrl+W closed the agent pane and its text";
}

TEST(PromptCtrlW, WordRubOutCases) {
    struct Case { std::string_view text; std::size_t caret; std::string_view left; std::size_t at; };
    // Offsets count characters, not bytes: in "échó ü" the caret after the last letter is 6, and 5
    // once the "ü" is gone. Spaces just before the caret go with the word, so "echo a b  " at 10
    // loses three characters and ends at 7. Text behind the caret stays: "ls -la /tmp" at 6 loses
    // "-la" and keeps the spaces on both sides of it. An empty text stays empty.
    const Case cases[] = {
        {"echo a b", 8, "echo a ", 7}, {"echo a b  ", 10, "echo a ", 7}, {"echo", 4, "", 0},
        {"ls -la /tmp", 6, "ls  /tmp", 3}, {"", 0, "", 0}, {"échó ü", 6, "échó ", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto [left, at] = platform::delete_word_before(c.text, c.caret);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(at, c.at);
    }
}

// Two panes, `sleep 300` in the focused one.
void run_sleep_in_split(SurfaceWindow& w) {
    // The other pane keeps the tab in place when the sleeping one is closed, so the tests can
    // expect exactly one pane to remain.
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    w.run("sleep 300");
    ASSERT_TRUE(w.pane().session.has_value());
}

TEST(CloseRunning, CtrlWAsksAndEscapeKeepsTheCommandRunning) {
    SurfaceWindow w;
    run_sleep_in_split(w);
    // The id is kept, not a reference, because the pane may be closed later; looking it up by id
    // then tells whether it is still there.
    const std::uint64_t id = w.pane().id;
    w.press(ui::kCtrl, ImGuiKey_W);
    w.frames(2);
    EXPECT_TRUE(test::Window::shows(kCloseRunningText));
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u) << "closed without asking";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_FALSE(w.app.close_confirm);
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    ASSERT_TRUE(find_pane_anywhere(w.app.ws, id)->session.has_value()) << "Escape stopped the command";
    // The refusal is not remembered: the same key asks again, and this time Enter agrees, which
    // closes the pane even though its command is running.
    w.press(ui::kCtrl, ImGuiKey_W);
    w.frames(2);
    w.press_enter();
    w.frames(2);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 1u) << "Enter did not close it";
    EXPECT_FALSE(find_pane_anywhere(w.app.ws, id));
}

TEST(CloseRunning, ThePaneCloseButtonPaletteAndMenuAsk) {
    SurfaceWindow w;
    w.app.tab_settings.use_vertical_tabs = true;
    run_sleep_in_split(w);
    const std::uint64_t id = w.pane().id;
    // The pane's own close button.
    const pane::Rect close = pane::view::pane_close_rect(w.pane().pane_rect);
    // The pointer is moved onto the button and held there for two frames before the click, as a
    // real pointer would arrive.
    w.ui.mouse_move(ImVec2((close.min_x + close.max_x) / 2, (close.min_y + close.max_y) / 2));
    w.frames(2);
    w.click(ImVec2((close.min_x + close.max_x) / 2, (close.min_y + close.max_y) / 2));
    w.frames(2);
    ASSERT_TRUE(w.app.close_confirm) << "the pane's × did not ask";
    // Each question is turned down, so the same pane with its running command serves for the next
    // way of closing.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    ASSERT_TRUE(find_pane_anywhere(w.app.ws, id) && find_pane_anywhere(w.app.ws, id)->session);
    // The palette's "Close Pane" and the pane menu's Close ask the same.
    run_command(w.app, palette::CommandCode::ClosePane);
    w.frames(2);
    ASSERT_TRUE(w.app.close_confirm) << "the palette's close did not ask";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    // The action names the pane by its id, so it is aimed at the sleeping pane whichever pane has
    // the focus.
    apply_session_menu_action(w.app, SessionMenuAction{SessionMenuAction::Kind::Close, id, {}});
    w.frames(2);
    ASSERT_TRUE(w.app.close_confirm) << "the pane menu's close did not ask";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    EXPECT_TRUE(find_pane_anywhere(w.app.ws, id)->session.has_value());
}

// The pane's × sits where the agent header has no control: a click on the
// header's last button (ⓘ) opens the details and closes nothing.
TEST(PaneClose, NeverOverTheAgentHeader) {
    for (float width : {240.0f, 320.0f, 480.0f, 640.0f, 800.0f, 1000.0f}) {
        SCOPED_TRACE(width);
        // The window is twice the wanted width plus 40, so that each half after the split comes
        // out near that width: 240 asks for a window of 520. Every width gets a fresh window.
        SurfaceWindow w(ImVec2(width * 2 + 40, 600));
        w.frames(2);
        w.press(ui::kCtrl, ImGuiKey_D);
        w.frames(2);
        w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
        w.frames(3);
        const pane::Rect pane = w.pane().pane_rect;
        const pane::Rect close = pane::view::pane_close_rect(pane);
        // The ⓘ is found by its letter: within the top 34 points of the pane, the "i" furthest to
        // the right is taken, as titles there may contain the letter too.
        std::optional<ImVec2> info;  // the rightmost "i" in the header row
        for (ImVec2 at : test::Window::glyph_centres("i"))
            if (at.y < pane.min_y + 34 && at.x > pane.min_x && at.x < pane.max_x && (!info || at.x > info->x)) info = at;
        ASSERT_TRUE(info);
        // The point found is the centre of the letter, so 9 points are added for the part of the
        // button to its right.
        EXPECT_LT(info->x + 9, close.min_x) << "the ⓘ button reaches under the ×";
        w.ui.mouse_move(*info);
        w.frames(2);
        w.click(*info);
        w.frames(3);
        EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u) << "a click on ⓘ closed the pane";
        EXPECT_FALSE(w.app.close_confirm);
        // Either an open details pane or a toast counts as the button having acted.
        EXPECT_TRUE(w.app.ws.details_pane.has_value() || w.app.status.toast_text.has_value()) << "ⓘ did not act";
    }
}

} // namespace
} // namespace qov::app

// tests/app/tools/view/drive_view_test.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "imgui_internal.h"

#include "app/src/app/frame/layout.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/tools/drive.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app::test {
namespace {
namespace fs = std::filesystem;

// The palette opens on Ctrl+P, takes the typed name as its filter and runs the chosen entry on
// Enter; the frames between let each input be handled before the next one arrives. The ASSERT
// returns from this helper alone, so a calling test goes on after a failure here.
void run_from_palette(Window& w, std::string_view name) {
    w.press(ui::kCtrl, ImGuiKey_P);
    w.frames(2);
    w.ui.type_text(name);
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_FALSE(w.app.palette.open);
}

// Clicks down a column until `done` holds.
bool click_down_until(Window& w, float x, float from_y, float to_y, const std::function<bool()>& done) {
    // A step of 13 is half of a 26-point list row, so a row inside the range cannot fall between
    // two clicks. The sweep stops at the first click that makes `done` true, because later clicks
    // could undo the result or open something else.
    for (float y = from_y; y < to_y; y += 13) {
        w.click(ImVec2(x, y));
        w.frames(2);
        if (done()) return true;
    }
    return false;
}

// The Drive tab shown, and where its pieces are in this window.
struct DriveWindow {
    Window w{ImVec2(1400, 800)};
    ui::Rect body;
    std::optional<pane::Rect> editor;

    // The panel is opened by setting its state directly. The frames after that let the app lay it
    // out, since measure() reads areas that must already have been drawn.
    DriveWindow() {
        w.frames(2);
        w.app.tools_panel.open = true;
        w.app.tools_panel.view = tools::ToolsView::Drive;
        w.frames(2);
        measure();
    }
    // Repeats the layout from the app's current state, so the points used for clicks follow the
    // real columns. The editor's rectangle depends on whether an editor is open at this moment: a
    // test that opens one must draw and call this again before it uses `editor`. The window has to
    // be wide enough for the tools column, because `tools_rect` is read without a check.
    void measure() {
        const ui::Rect screen = w.area("central_panel");
        LayoutOptions options;
        options.tools = true;
        options.drive_editor = tools::editor_open(drive().editor);
        options.tools_width = w.app.tools_width;
        options.tab_bar = w.app.tab_settings.use_vertical_tabs;
        const CentralLayout layout = central_layout(pane::Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
        // The body starts 38 points down, below the tab row, and ends one point short of the
        // column's right edge.
        body = ui::Rect{ImVec2(layout.tools_rect->min_x, layout.tools_rect->min_y + 38),
                        ImVec2(layout.tools_rect->max_x - 1, layout.tools_rect->max_y)};
        editor = layout.drive_editor_rect;
    }
    tools::DrivePanel& drive() { return w.app.tools_panel.drive; }
    fs::path personal() { return tools::personal_folder(drive()); }
    ImVec2 plus() const { return ImVec2(body.max.x - 18, body.min.y + 43); }
    // Row `i` of the list (26 points each, below the section line).
    ImVec2 row(int i) const { return ImVec2(body.min.x + 80, body.min.y + 56 + 26.0f * static_cast<float>(i) + 13); }
    // Entry `i` of the "+" menu.
    ImVec2 new_entry(int i) const {
        // The sums place the menu relative to the "+" button: x comes to 20 right of its centre,
        // and y to 19 below it plus 28 for each entry and half an entry. Entry 0 is therefore
        // clicked 33 points below the button's centre and entry 3 at 117.
        return ImVec2(plus().x - 10 - 30 + 60, plus().y + 10 + 4 + 5 + 28.0f * static_cast<float>(i) + 14);
    }
    // Whether an area was drawn in the last frame.
    bool shown(std::string_view id_prefix) {
        bool found = false;
        // Draws one more frame and looks at the windows inside it, after update_frame has
        // submitted them. ImGui clears Active when a frame begins, so a window left over from an
        // earlier frame does not count. The extra frame also means that a call moves the app
        // forward.
        w.ui.frame([&](ui::Frame& f) {
            update_frame(w.app, f, w.ctx);
            for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
                if (window->Active && std::string_view(window->Name).starts_with(id_prefix)) found = true;
        });
        return found;
    }
};

// Walks through the "+" menu by entry: 0 makes a folder, 1 a workflow draft and 3 a notebook.
// Between them it checks that leaving the menu, by Escape or by a click elsewhere, writes nothing
// to disk.
TEST(DriveView, PlusMenuCreatesAFolderEvenWithoutPersonalAndEscapeCreatesNothing) {
    DriveWindow d;
    // With the folder gone, the check after Escape can tell that neither opening nor leaving the
    // menu made it again.
    fs::remove_all(d.personal());
    d.w.click(d.plus());
    ASSERT_TRUE(d.drive().new_menu_open);
    EXPECT_TRUE(d.shown("drive_new"));
    d.w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(d.drive().new_menu_open);
    EXPECT_FALSE(fs::exists(d.personal()));

    d.w.click(d.plus());
    d.w.click(d.new_entry(0));
    EXPECT_FALSE(d.drive().new_menu_open);
    EXPECT_TRUE(fs::is_directory(d.personal() / "New folder")) << "the missing Personal folder is made too";

    // A click outside closes the menu without creating anything.
    d.w.click(d.plus());
    // This point is 300 right of the list's edge, well clear of the menu. "New folder" exists by
    // now, so an unwanted second one is looked for as "New folder 2".
    d.w.click(ImVec2(d.body.max.x + 300, d.body.min.y + 300));
    EXPECT_FALSE(d.drive().new_menu_open);
    EXPECT_FALSE(fs::exists(d.personal() / "New folder 2"));

    d.w.click(d.plus());
    d.w.click(d.new_entry(3));
    // A notebook gets its file at once and opens as a text draft, unlike the workflow below, which
    // exists just as a draft in the editor.
    EXPECT_TRUE(fs::exists(d.personal() / "Untitled.notebook.md"));
    EXPECT_TRUE(std::holds_alternative<tools::TextDraft>(d.drive().editor.object));
    d.w.click(d.plus());
    d.w.click(d.new_entry(1));
    EXPECT_TRUE(std::holds_alternative<tools::WorkflowDraft>(d.drive().editor.object)) << "a new workflow, no file";
}

TEST(DriveView, HeaderSortsAndSearchesAndOnlyObjectRowsShowAHoverCard) {
    DriveWindow d;
    // The name "aaa" puts the workflow on row 1, right under the folder. Its 500-character command
    // gives the card far more text than one line holds, while the card's width is still expected
    // to be 308.
    ASSERT_TRUE(records::write_workflow_json(d.personal() / "aaa.workflow.json", {"aaa", "", std::string(500, 'x')}).ok());
    d.w.frames(2);
    d.w.ui.mouse_move(d.row(0));  // the starter folder
    EXPECT_FALSE(d.shown("drive_hover_card"));
    // Row 1 is aimed at its middle: 56 + 26 + 13 = 95 points below the top of the body.
    d.w.ui.mouse_move(d.row(1));
    EXPECT_TRUE(d.shown("drive_hover_card"));
    const ui::Rect card = d.w.area("drive_hover_card");
    EXPECT_FLOAT_EQ(card.min.x, d.body.max.x + 6);
    EXPECT_FLOAT_EQ(card.width(), 308);

    // "↑↓" rightmost, "⌕" left of it.
    const float header = d.body.min.y + 4 + 11;
    // The header buttons are 22 wide with 4 between them and 10 at the right edge. The sort
    // button's centre is thus 21 in from the edge, and the search button's is 10 + 22 + 4 + 11 =
    // 47.
    d.w.click(ImVec2(d.body.max.x - 10 - 11, header));
    EXPECT_TRUE(d.drive().sort_descending);
    d.w.click(ImVec2(d.body.max.x - 10 - 22 - 4 - 11, header));
    ASSERT_TRUE(d.drive().search_shown);
    // The search box first has to be drawn before it can take the keys that follow.
    d.w.frames(1);
    d.w.type_per_frame("AA");
    EXPECT_EQ(d.drive().search, "AA");
    d.w.click(ImVec2(d.body.max.x - 10 - 22 - 4 - 11, header));
    EXPECT_FALSE(d.drive().search_shown);
    EXPECT_EQ(d.drive().search, "") << "closing the box empties the search";
}

// While searching every folder opens: a link back to a folder above is not
// entered again, and nesting stops at 16 folders.
TEST(DriveView, ASearchEndsAtALinkLoopAndAtDepthSixteen) {
    DriveWindow d;
    fs::create_directories(d.personal() / "team");
    // The link points at the folder that contains "team", so following it would lead round without
    // end. Deleting "team" at the end removes the link itself and leaves its target alone, as
    // remove_all does not follow symbolic links.
    fs::create_directory_symlink(d.personal(), d.personal() / "team" / "loop");
    fs::path deep = d.personal();
    // `deep /=` lengthens the same path on each pass, giving d1, d1/d2 and so on, a single chain
    // of 20 nested folders that goes past the limit.
    for (int i = 1; i <= 20; ++i) fs::create_directories(deep /= "d" + std::to_string(i));
    d.drive().search_shown = true;
    // None of the folders made here has "zz" in its name, so they are opened because a search is
    // active and not because they match.
    d.drive().search = "zz";
    d.w.frames(2);
    // `listings` has an entry for a folder whose contents were read, which is how the test tells
    // an entered folder from one merely shown as a row.
    const auto listed = [&](const fs::path& folder) { return d.drive().listings.contains(folder); };
    EXPECT_TRUE(listed(d.personal() / "team"));
    EXPECT_FALSE(listed(d.personal() / "team" / "loop")) << "the link back to the top is listed, not entered";
    fs::path at = d.personal();
    // The Personal folder counts as the first level, so d15 is the sixteenth folder and the last
    // one read. d16 would be the seventeenth.
    for (int i = 1; i <= 15; ++i) at /= "d" + std::to_string(i);
    EXPECT_TRUE(listed(at));
    EXPECT_FALSE(listed(at / "d16"));
    // The home is the whole program's: the next test's Drive starts as it was.
    fs::remove_all(d.personal() / "team");
    // Removing d1 takes the whole chain below it along.
    fs::remove_all(d.personal() / "d1");
}

TEST(DriveView, AWorkflowCardPutsItsCommandIntoThePrompt) {
    DriveWindow d;
    // The record's own name is empty, so the row rests on the file alone. `{who}` appears twice to
    // show that the command is inserted as written, with its placeholders unfilled.
    ASSERT_TRUE(records::write_workflow_json(d.personal() / "aaa.workflow.json", {"", "", "echo {who} {who}"}).ok());
    d.w.frames(2);
    d.w.click(d.row(1));
    ASSERT_EQ(d.drive().workflow_card, d.personal() / "aaa.workflow.json");
    // The card is drawn in the frames after the click, and its area can be measured from then on.
    d.w.frames(2);
    const ui::Rect card = d.w.area("drive_workflow_card");
    EXPECT_FLOAT_EQ(card.width(), 430);
    // The button's height in the card is not assumed: clicks go down from 36 points below the
    // card's top until the command is in the prompt.
    EXPECT_TRUE(click_down_until(d.w, card.min.x + 120, card.min.y + 36, card.max.y,
                                 [&] { return d.w.pane().prompt == "echo {who} {who}"; }))
        << d.w.pane().prompt;
    EXPECT_FALSE(d.drive().workflow_card) << "inserting closes the card";

    // The card is opened a second time because inserting closed it; Escape must close it as well.
    d.w.click(d.row(1));
    ASSERT_TRUE(d.drive().workflow_card);
    d.w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(d.drive().workflow_card);
}

TEST(DriveView, InsertMenuKeysAndAClickedRow) {
    DriveWindow d;
    const fs::path notebook = d.personal() / "n.notebook.md";
    { std::ofstream(notebook) << ""; }
    // The notebook is put straight into the editor, without going through the list. The layout has
    // to be measured again afterwards, since the editor column was absent when the fixture was
    // built.
    d.drive().editor = tools::load_text_object(notebook, platform::steady_clock().now());
    d.w.frames(2);
    d.measure();
    ASSERT_TRUE(d.editor);
    // A click inside the text gives the field the keyboard; the "/" typed next opens the insert
    // menu.
    d.w.click(ImVec2(d.editor->min_x + 120, d.editor->min_y + 160));
    d.w.type_per_frame("/");
    // This reference points into the variant held by the editor. It stays valid while the same
    // draft is open and would dangle if another object replaced it.
    auto& draft = std::get<tools::TextDraft>(d.drive().editor.object);
    ASSERT_TRUE(draft.menu_open);
    // The highlight starts on entry 0, so one Down moves it to 1, the code block that Enter
    // inserts below.
    d.w.press(ui::kNoModifiers, ImGuiKey_DownArrow);
    EXPECT_EQ(draft.highlighted, 1u);
    d.w.press(ui::kCtrl, ImGuiKey_DownArrow);
    EXPECT_EQ(draft.highlighted, 1u) << "Ctrl+Down is the text field's";
    d.w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(draft.menu_open);
    // The "/" that opened the menu is replaced by the inserted block, and the Enter that picked
    // the entry must not reach the text field as well.
    EXPECT_EQ(draft.text, "```\n\n```\n") << "Enter picks and adds no line break";

    d.w.type_per_frame("/");
    ASSERT_TRUE(draft.menu_open) << draft.text;
    const ui::Rect menu = d.w.area("nb_slash_menu");
    // Entries are 23 points apart after a 4-point margin, so entry 3 is clicked at 4 + 69 + 11 =
    // 84 points below the menu's top. It inserts the heading mark "# ".
    d.w.click(ImVec2(menu.min.x + 40, menu.min.y + 4 + 23 * 3 + 11));
    EXPECT_FALSE(draft.menu_open);
    EXPECT_EQ(draft.text, "```\n\n```\n# ");
    // The click on the menu took the keyboard from the text field; these frames let the field get
    // it back before "x" is typed.
    d.w.frames(2);
    d.w.type_per_frame("x");
    EXPECT_EQ(draft.text, "```\n\n```\n# x") << "the field has the keyboard again, caret after the insert";
}

TEST(DriveView, TitleBarButtonsShowTheirFeatureCardAfterTheDwell) {
    Window w;
    w.frames(2);
    w.ui.mouse_move(ImVec2(12 + 13, 19));  // the sidebar button
    // Each call draws a frame. The first call is therefore also the one in which the app sees the
    // pointer over the button and the dwell starts.
    const auto card_shown = [&] {
        bool found = false;
        w.ui.frame([&](ui::Frame& f) {
            update_frame(w.app, f, w.ctx);
            for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
                if (window->Active && std::string_view(window->Name).starts_with("feature_info_card")) found = true;
        });
        return found;
    };
    EXPECT_FALSE(card_shown());
    // The test moves the clock by hand, so the dwell passes without real waiting.
    w.ui.clock().advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(card_shown());
    w.ui.mouse_move(ImVec2(500, 400));
    EXPECT_FALSE(card_shown());
}

TEST(DriveView, NewWorkflowFromThePaletteOpensTheDriveAndCreatesTheFile) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    run_from_palette(w, "Create a New Personal Workflow");
    w.frames(2);
    EXPECT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Drive);
    // A new workflow must be open as a draft here. The pointer leads into the editor's variant and
    // must not be used once "Create" has closed the editor.
    auto* draft = std::get_if<tools::WorkflowDraft>(&w.app.tools_panel.drive.editor.object);
    ASSERT_NE(draft, nullptr);
    draft->workflow.command = "echo {who}";
    w.frames(2);
    const fs::path personal = tools::personal_folder(w.app.tools_panel.drive);
    const fs::path made = personal / "Untitled.workflow.json";
    // The "Create" button sits right of the "Personal" pill on the editor's first line.
    const ui::Rect screen = w.area("central_panel");
    LayoutOptions options;
    // The editor is known to be open at this point, so its column is requested directly to find
    // where it lies.
    options.tools = options.drive_editor = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const CentralLayout layout = central_layout(pane::Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    ASSERT_TRUE(layout.drive_editor_rect);
    const pane::Rect editor = *layout.drive_editor_rect;
    // The button's exact place depends on text widths, so the line is swept in steps of 6, with at
    // most 15 clicks from 70 to 154. The file's appearance ends the sweep, which keeps later
    // clicks off whatever lies behind the closed editor.
    for (float x = editor.min_x + 70; x < editor.min_x + 160 && !fs::exists(made); x += 6) {
        w.click(ImVec2(x, editor.min_y + 46 + 9));
        w.frames(1);
    }
    ASSERT_TRUE(fs::exists(made));
    // Reading the file back shows that the command set on the draft reached the disk.
    EXPECT_EQ(tools::load_workflow_file(made).record.command, "echo {who}");
    EXPECT_FALSE(tools::editor_open(w.app.tools_panel.drive.editor)) << "Create closes the editor";
}

// Whether the editor's column was drawn in the last frame.
bool editor_drawn(Window& w) {
    bool drawn = false;
    // The name is searched in the middle as well as at the start, because ImGui puts the parent's
    // name in front of a child window's. As the check draws its own frame, it sees the state after
    // that frame's update.
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (window->Active && std::string_view(window->Name).find("drive_editor") != std::string_view::npos) drawn = true;
    });
    return drawn;
}

// What the user opened shows at the default size with the tab bar, also
// beside a tools column dragged wide and in a narrower window; where the
// window leaves no room for the tools at all, the status line says so.
TEST(DriveView, TheEditorShowsAtTheDefaultSizeAndNarrower) {
    // Two window widths by two tools widths give four cases, each with a fresh Window so that no
    // panel or editor state carries over.
    for (const float width : {1000.0f, 800.0f}) {
        for (const float tools_width : {290.0f, 430.0f}) {
            SCOPED_TRACE(std::to_string(width) + " wide, tools " + std::to_string(tools_width));
            Window w(ImVec2(width, 680));
            // The width is set before the first frame, as if the column had been dragged earlier.
            w.app.tools_width = tools_width;
            w.frames(2);
            // The vertical tab bar takes width too, so the cases would be easier than intended
            // without it.
            ASSERT_TRUE(w.app.tab_settings.use_vertical_tabs);
            run_from_palette(w, "Create a New Personal Workflow");
            w.frames(2);
            ASSERT_TRUE(std::holds_alternative<tools::WorkflowDraft>(w.app.tools_panel.drive.editor.object));
            EXPECT_TRUE(w.app.tools_panel.open);
            EXPECT_TRUE(editor_drawn(w));
        }
    }
    // At 700 points the same command must leave the editor undrawn and give its reason in the
    // status line.
    Window w(ImVec2(700, 680));
    w.frames(2);
    run_from_palette(w, "Create a New Personal Workflow");
    w.frames(2);
    EXPECT_FALSE(editor_drawn(w));
    EXPECT_EQ(w.app.status.toast_text, std::optional<std::string>("Window too narrow for the tools panel"));
}

TEST(DriveView, SlashPromptsOpensTheDriveAndAPromptRowFillsThePrompt) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    // The command is handed to the pane directly; the frames that follow let the app act on it and
    // open the panel.
    qov::pane::handle_pane_slash_command(w.pane(), "/prompts");
    w.frames(2);
    ASSERT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Drive);

    const fs::path personal = tools::personal_folder(w.app.tools_panel.drive);
    ASSERT_TRUE(fs::is_directory(personal)) << "the Drive is seeded";
    // The file is written after the Drive is already showing, so the next frames have to pick it
    // up before its row can be clicked.
    ASSERT_TRUE(records::write_prompt_json(personal / "aaa.prompt.json", {"aaa", "", "Explain {topic}"}).ok());
    w.frames(2);
    LayoutOptions options;
    options.tools = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const ui::Rect screen = w.area("central_panel");
    const CentralLayout layout =
        central_layout(pane::Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    ASSERT_TRUE(layout.tools_rect);
    // Sweeps the list from 60 to 400 points down, so the test does not depend on which row the
    // prompt gets.
    EXPECT_TRUE(click_down_until(w, layout.tools_rect->min_x + 80, layout.tools_rect->min_y + 60,
                                 layout.tools_rect->min_y + 400, [&] { return w.pane().prompt == "Explain {topic}"; }))
        << w.pane().prompt;
    // The home is the whole program's: a later test's first row is its own.
    fs::remove(personal / "aaa.prompt.json");
}

// The list's highlight follows what was opened last, wherever from.
TEST(DriveView, TheHighlightFollowsTheOpenObject) {
    DriveWindow d;
    const fs::path workflow = d.personal() / "aaa.workflow.json";
    // The names sort to opposite ends, which keeps the workflow on row 1 while the highlight has
    // to move to a different row.
    const fs::path notebook = d.personal() / "zzz.notebook.md";
    ASSERT_TRUE(records::write_workflow_json(workflow, {"aaa", "", "echo"}).ok());
    { std::ofstream(notebook) << "n"; }
    d.w.frames(2);
    d.w.click(d.row(1));
    ASSERT_EQ(d.drive().workflow_card, workflow);
    EXPECT_EQ(d.drive().selected, workflow);
    d.w.press(ui::kNoModifiers, ImGuiKey_Escape);
    // Opens the notebook without touching the list, so the highlight can change only by following
    // the editor. A result that tests true counts as a failure to open.
    ASSERT_FALSE(tools::open_drive_object(d.drive(), notebook, platform::steady_clock().now()));
    d.w.frames(2);
    EXPECT_EQ(d.drive().selected, notebook) << "opened from the palette";
    d.w.click(d.plus());
    d.w.click(d.new_entry(2));
    ASSERT_TRUE(std::holds_alternative<tools::PromptDraft>(d.drive().editor.object));
    d.w.frames(2);
    // The highlight has to be cleared here, not left on the notebook that was open before.
    EXPECT_EQ(d.drive().selected, std::nullopt) << "a new prompt has no row";
    fs::remove(workflow);
    fs::remove(notebook);
}

// An edit to a saved workflow survives closing with ×, as a notebook's does.
TEST(DriveView, AWorkflowEditedAndClosedIsWritten) {
    DriveWindow d;
    const fs::path path = d.personal() / "Show log.workflow.json";
    ASSERT_TRUE(records::write_workflow_json(path, {"Show log", "recent", "git log --oneline -n {{count}}"}).ok());
    d.drive().editor = tools::load_workflow_editor(path);
    d.w.frames(2);
    d.measure();
    ASSERT_TRUE(d.editor);
    // A live view of the draft: what is typed through the UI shows up here at once, which the
    // sweep below relies on.
    auto& workflow = std::get<tools::WorkflowDraft>(d.drive().editor.object).workflow;
    // Down the form until the description field takes the key; a key that
    // lands in another field is taken back.
    for (float y = d.editor->min_y + 78; y < d.editor->min_y + 200 && !workflow.description.ends_with("Z"); y += 5) {
        d.w.ui.clock().advance(std::chrono::seconds(1));  // no double click: that would select the text
        d.w.click(ImVec2(d.editor->min_x + 200, y));
        // The copy lets the next check tell a key that changed some other field from one that
        // changed nothing. Backspace is sent only in the first case, since otherwise it could
        // delete text that belongs there.
        const records::Workflow before = workflow;
        d.w.type_per_frame("Z");
        if (workflow != before && !workflow.description.ends_with("Z")) d.w.press(ui::kNoModifiers, ImGuiKey_Backspace);
    }
    ASSERT_EQ(workflow.description, "recentZ");
    // The sweep may have typed into the name on its way down; this confirms that the Backspace
    // restored it.
    EXPECT_EQ(workflow.name, "Show log");
    // The × is 18 in from the editor's right edge and 17 down. No save button is pressed, so the
    // file compared below was written by the edit or the closing.
    d.w.click(ImVec2(d.editor->max_x - 18, d.editor->min_y + 17));
    EXPECT_FALSE(tools::editor_open(d.drive().editor)) << "× closes";
    EXPECT_EQ(tools::load_workflow_file(path).record,
              (records::Workflow{"Show log", "recentZ", "git log --oneline -n {{count}}"}));
    fs::remove(path);
}

// Clicks down the editor's form until a typed "Z" ends `field`; a key that
// lands in another field of `record` is taken back.
template <class Record>
bool type_into(DriveWindow& d, const Record& record, const std::string& field, float from, float to) {
    // `field` has to be a reference into `record`, so that typing changes both. `from` and `to`
    // count from the editor's top, and measure() must have run with the editor open. A field that
    // already ends in "Z" returns true without a click, so this proves an edit only for text that
    // does not.
    for (float y = d.editor->min_y + from; y < d.editor->min_y + to && !field.ends_with("Z"); y += 5) {
        d.w.ui.clock().advance(std::chrono::seconds(1));  // no double click: that would select the text
        d.w.click(ImVec2(d.editor->min_x + 150, y));
        const Record before = record;
        d.w.type_per_frame("Z");
        if (record != before && !field.ends_with("Z")) d.w.press(ui::kNoModifiers, ImGuiKey_Backspace);
    }
    return field.ends_with("Z");
}

// A click on a prompt's row still inserts it; its ✎ opens it in the editor.
// The prompt and an environment set, edited and closed with ×, are written
// as a workflow is.
TEST(DriveView, APromptOpensFromItsPencilAndPromptsAndSetsSaveThemselves) {
    DriveWindow d;
    const fs::path prompt = d.personal() / "aaa.prompt.json";
    // "aaa" and "aab" sort next to each other, which puts the prompt on row 1 and the set on row
    // 2.
    const fs::path set = d.personal() / "aab.env.json";
    ASSERT_TRUE(records::write_prompt_json(prompt, {"aaa", "", "Explain {topic}"}).ok());
    ASSERT_TRUE(records::write_env_set_json(set, {"Keys", "", {{"A", "1", "literal", ""}}}).ok());
    d.w.frames(2);
    d.w.click(d.row(1));
    EXPECT_EQ(d.w.pane().prompt, "Explain {topic}");
    EXPECT_FALSE(tools::editor_open(d.drive().editor)) << "a click inserts";
    // The pencil is at the right end of the same row, 18 in from the edge, while the click before
    // it landed near the left and inserted the prompt.
    d.w.click(ImVec2(d.body.max.x - 18, d.row(1).y));
    auto* draft = std::get_if<tools::PromptDraft>(&d.drive().editor.object);
    ASSERT_NE(draft, nullptr) << "the pencil opens the editor";
    EXPECT_EQ(draft->path, prompt);
    d.measure();
    ASSERT_TRUE(d.editor);
    // The range starts at 120 to aim for the body below the title; the title is checked afterwards
    // in case a key landed there.
    ASSERT_TRUE(type_into(d, draft->prompt, draft->prompt.body, 120, 320));
    EXPECT_EQ(draft->prompt.title, "aaa");
    d.w.click(ImVec2(d.editor->max_x - 18, d.editor->min_y + 17));
    EXPECT_FALSE(tools::editor_open(d.drive().editor)) << "× closes";
    EXPECT_EQ(tools::load_prompt_file(prompt).record, (records::PromptObj{"aaa", "", "Explain {topic}Z"}));

    // A set has nothing to insert into the prompt, so a plain click on its row opens the editor.
    d.w.click(d.row(2));
    auto* env = std::get_if<tools::EnvDraft>(&d.drive().editor.object);
    ASSERT_NE(env, nullptr);
    // The editor was closed and opened again for another kind of object, so its rectangle is taken
    // afresh.
    d.measure();
    ASSERT_TRUE(type_into(d, env->set, env->set.title, 60, 160));
    d.w.click(ImVec2(d.editor->max_x - 18, d.editor->min_y + 17));
    EXPECT_FALSE(tools::editor_open(d.drive().editor));
    EXPECT_EQ(tools::load_env_set_file(set).record.title, "KeysZ");
    fs::remove(prompt);
    fs::remove(set);
}

// Load runs the set's command on a worker: frames go on while it waits, and
// its value reaches the focused pane once it answers.
TEST(DriveView, LoadResolvesOnAWorkerAndTheValueReachesThePane) {
    // Declared before the window and so destroyed after it: the folder that holds the gate file
    // outlasts the app whose command watches it.
    qov::test::TempDir dir;
    const fs::path gate = dir.path() / "gate";
    Window w(ImVec2(1400, 800));
    w.frames(2);
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Drive;
    tools::DrivePanel& drive = w.app.tools_panel.drive;
    // Without a path this starts a new, unsaved set, which already has the one variable that is
    // filled in next.
    drive.editor = tools::load_env_set_editor(std::nullopt);
    // The command loops until the gate file exists, so the test decides when it may finish. Its
    // output then becomes the variable's value.
    std::get<tools::EnvDraft>(drive.editor.object).set.vars[0] = {
        "QOV_LOADED", "while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done; echo from-the-command", "command", ""};
    // This command prints something before it exits with 4. A non-zero exit must discard the
    // output, so "half" may not turn up as a value.
    std::get<tools::EnvDraft>(drive.editor.object).set.vars.push_back({"QOV_BROKEN", "echo half; exit 4", "command", ""});
    w.frames(2);
    const ui::Rect screen = w.area("central_panel");
    LayoutOptions options;
    options.tools = options.drive_editor = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const CentralLayout layout = central_layout(pane::Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    ASSERT_TRUE(layout.drive_editor_rect);
    // "Load" sits on the editor's first line, after the pill and "Save".
    for (float x = layout.drive_editor_rect->min_x + 70; x < layout.drive_editor_rect->min_x + 260 && !drive.env_load;
         x += 6) {
        // The height is the middle of the editor's first line, 55 points below its top. The sweep
        // ends once `env_load` is set, which marks a load in progress.
        w.click(ImVec2(x, layout.drive_editor_rect->min_y + 46 + 9));
        w.frames(1);
    }
    ASSERT_TRUE(drive.env_load) << "no Load button answered a click";
    w.frames(3);  // the command still waits for the gate: the frames did not
    // The gate is still closed, so the load must be pending although three frames have been drawn.
    // If the command ran on the UI thread, those frames would never have returned.
    EXPECT_TRUE(drive.env_load);
    { std::ofstream(gate).put('x'); }
    // The worker's answer is taken up while frames are drawn, so the test keeps drawing until the
    // pending load is cleared.
    ASSERT_TRUE(w.frames_until([&] { return !drive.env_load; }));
    ASSERT_TRUE(w.pane().notice.has_value());
    // One of the two variables resolved, and the other is named with its kind. A failure does not
    // hold back the values that succeeded.
    EXPECT_EQ(w.pane().notice->first, "1 variable loaded into session; could not resolve QOV_BROKEN (command)");
    const auto& env = w.pane().env;
    EXPECT_NE(std::find(env.begin(), env.end(), std::pair<std::string, std::string>{"QOV_LOADED", "from-the-command"}),
              env.end());
    // The broken variable must be missing altogether, not present with an empty or partial value.
    EXPECT_TRUE(std::none_of(env.begin(), env.end(), [](const auto& e) { return e.first == "QOV_BROKEN"; }))
        << "a failed value is never exported";
}

} // namespace
} // namespace qov::app::test

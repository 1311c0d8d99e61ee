// tests/app/frame/drive_view_test.cpp
#include <gtest/gtest.h>

#include <fstream>

#include "app/src/app/frame/layout.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/tools/drive.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app::test {
namespace {
namespace fs = std::filesystem;

void run_from_palette(Window& w, std::string_view name) {
    w.press(ui::kCtrl, ImGuiKey_P);
    w.frames(2);
    w.ui.type_text(name);
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // This ends the helper alone when it fails; the test that called it carries on.
    ASSERT_FALSE(w.app.palette.open);
}

// Clicks down a column until `done` holds.
bool click_down_until(Window& w, float x, float from_y, float to_y, const std::function<bool()>& done) {
    // The rows' exact places are not known here, so the column is probed every 13 px; a row taller
    // than that cannot be stepped over. The end is exclusive: a span of 340 px gives at most 27
    // clicks.
    for (float y = from_y; y < to_y; y += 13) {
        w.click(ImVec2(x, y));
        // The click's effect is looked for only after two more frames, so `done` does not judge a
        // state the window has yet to update.
        w.frames(2);
        if (done()) return true;
    }
    return false;
}

TEST(DriveView, NewWorkflowFromThePaletteOpensTheDriveAndCreatesTheFile) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    run_from_palette(w, "Create a New Personal Workflow");
    w.frames(2);
    EXPECT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, ToolsView::Drive);
    auto* draft = std::get_if<tools::WorkflowDraft>(&w.app.tools_panel.drive.editor.object);
    // The draft is edited in place through this pointer, which holds only while the editor keeps
    // the same object. It is not used again once the clicks on Create begin.
    ASSERT_NE(draft, nullptr);
    draft->workflow.command = "echo {who}";
    w.frames(2);
    const fs::path personal = tools::personal_folder(w.app.tools_panel.drive);
    // The test sets a command but no title, so the file is expected under the untitled name.
    const fs::path made = personal / "Untitled.workflow.json";
    // The "Create" button sits right of the "Personal" pill on the editor's first line.
    const ui::Rect screen = w.area("central_panel");
    // The layout is worked out again from the options the window is drawn with: panel and editor
    // open, its current width, and its tab bar setting. If one differed, the rectangle would be
    // off and the clicks would miss.
    LayoutOptions options;
    options.tools = options.drive_editor = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const CentralLayout layout = central_layout(Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    ASSERT_TRUE(layout.drive_editor_rect);
    const Rect editor = *layout.drive_editor_rect;
    // At most 15 clicks, 6 px apart, cross the span where the button lies. The scan stops once the
    // file exists, so nothing is clicked after Create has done its work.
    for (float x = editor.min_x + 70; x < editor.min_x + 160 && !fs::exists(made); x += 6) {
        w.click(ImVec2(x, editor.min_y + 46 + 9));
        w.frames(1);
    }
    ASSERT_TRUE(fs::exists(made));
    // Read back from disk, which shows that the command put into the draft reached the file.
    EXPECT_EQ(tools::load_workflow_file(made).record.command, "echo {who}");
    EXPECT_FALSE(tools::editor_open(w.app.tools_panel.drive.editor)) << "Create closes the editor";
}

TEST(DriveView, SlashPromptsOpensTheDriveAndAPromptRowFillsThePrompt) {
    Window w(ImVec2(1400, 800));
    w.frames(2);
    pane::handle_pane_slash_command(w.pane(), "/prompts");
    w.frames(2);
    ASSERT_TRUE(w.app.tools_panel.open);
    EXPECT_EQ(w.app.tools_panel.view, ToolsView::Drive);

    const fs::path personal = tools::personal_folder(w.app.tools_panel.drive);
    ASSERT_TRUE(fs::is_directory(personal)) << "the Drive is seeded";
    // The third field is the prompt's text. Its {topic} placeholder is expected in the pane
    // unfilled, exactly as written here.
    ASSERT_TRUE(records::write_prompt_json(personal / "aaa.prompt.json", {"aaa", "", "Explain {topic}"}).ok());
    w.frames(2);
    LayoutOptions options;
    // No editor is open in this test, so `drive_editor` stays unset, unlike in the tests that
    // click inside the editor.
    options.tools = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const ui::Rect screen = w.area("central_panel");
    const CentralLayout layout =
        central_layout(Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    ASSERT_TRUE(layout.tools_rect);
    EXPECT_TRUE(click_down_until(w, layout.tools_rect->min_x + 80, layout.tools_rect->min_y + 60,
                                 layout.tools_rect->min_y + 400, [&] { return w.pane().prompt == "Explain {topic}"; }))
        << w.pane().prompt;
}

// Load runs the set's command on a worker: frames go on while it waits, and
// its value reaches the focused pane once it answers.
TEST(DriveView, LoadResolvesOnAWorkerAndTheValueReachesThePane) {
    // Declared before the window, so it is destroyed after it and the folder outlasts the window.
    qov::test::TempDir dir;
    const fs::path gate = dir.path() / "gate";
    Window w(ImVec2(1400, 800));
    w.frames(2);
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = ToolsView::Drive;
    tools::DrivePanel& drive = w.app.tools_panel.drive;
    drive.editor = tools::load_env_set_editor(std::nullopt);
    // The first variable's value comes from a shell command that loops until the gate file exists,
    // so the test decides when the load can finish.
    std::get<tools::EnvDraft>(drive.editor.object).set.vars[0] = {
        "QOV_LOADED", "while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done; echo from-the-command", "command", ""};
    w.frames(2);
    const ui::Rect screen = w.area("central_panel");
    LayoutOptions options;
    options.tools = options.drive_editor = true;
    options.tools_width = w.app.tools_width;
    options.tab_bar = w.app.tab_settings.use_vertical_tabs;
    const CentralLayout layout = central_layout(Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    ASSERT_TRUE(layout.drive_editor_rect);
    // "Load" sits on the editor's first line, after the pill and "Save".
    for (float x = layout.drive_editor_rect->min_x + 70; x < layout.drive_editor_rect->min_x + 260 && !drive.env_load;
         x += 6) {
        // The scan may pass over other buttons before it reaches Load; it ends as soon as a load
        // is pending, so Load is not clicked a second time.
        w.click(ImVec2(x, layout.drive_editor_rect->min_y + 46 + 9));
        w.frames(1);
    }
    ASSERT_TRUE(drive.env_load) << "no Load button answered a click";
    w.frames(3);  // the command still waits for the gate: the frames did not
    EXPECT_TRUE(drive.env_load);
    { std::ofstream(gate).put('x'); }
    // With the gate file written the command can end. Frames keep running until the pending load
    // is cleared.
    ASSERT_TRUE(w.frames_until([&] { return !drive.env_load; }));
    ASSERT_TRUE(w.pane().notice.has_value());
    // The set has one filled variable, hence the singular "1 variable" in the notice.
    EXPECT_EQ(w.pane().notice->first, "1 variable loaded into session");
}

} // namespace
} // namespace qov::app::test

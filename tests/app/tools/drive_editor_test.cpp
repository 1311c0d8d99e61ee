// tests/app/tools/drive_editor_test.cpp
#include "app/src/tools/drive_editor.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/src/tools/drive.hpp"
#include "app/src/tools/drive_panel.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

// Drives the Drive editor and its file list on a temp folder. An editor holds one draft in a
// variant; the tests load or create it, change its fields directly and let autosave_step() or a
// save, close, replace or flush call write it. Time moves only through the manual clock, so quiet
// periods are exact and need no waiting. The DriveRows tests then list folders through a panel and
// send row events, which open, switch and write the panel's own editor by the same rules.
class DriveEditing : public test::TempDirTest {
protected:
    platform::ManualClock clock;
    fs::path personal() const { return temp / "Personal"; }
};

TEST_F(DriveEditing, NewObjectsTakeFreeNamesAndSavedOnesKeepTheirFile) {
    // Occupies the name a new workflow would get, so the save has to go to "Untitled 2" and leave
    // this file alone.
    temp.write("Personal/Untitled.workflow.json", R"({"name":"mine","description":"","command":"ls"})");
    DriveEditor editor = new_workflow_editor();
    EXPECT_EQ(editor_title(editor), "Untitled");
    ASSERT_TRUE(save_drive_editor(editor, personal()));
    EXPECT_EQ(load_workflow_file(personal() / "Untitled.workflow.json").record.command, "ls") << "not replaced";
    EXPECT_TRUE(fs::exists(personal() / "Untitled 2.workflow.json"));

    editor = load_workflow_editor(personal() / "Untitled.workflow.json");
    std::get<WorkflowDraft>(editor.object).workflow.name = "renamed";
    ASSERT_TRUE(save_drive_editor(editor, personal()));
    EXPECT_EQ(load_workflow_file(personal() / "Untitled.workflow.json").record.name, "renamed");
    EXPECT_FALSE(fs::exists(personal() / "renamed.workflow.json")) << "a name change keeps the file";
}

TEST_F(DriveEditing, EnvSetKeepsItsPathAndIsOwnerOnly) {
    DriveEditor editor = load_env_set_editor(std::nullopt);
    // Refers to the draft inside the editor, so the path filled in by the first save is visible
    // through it. It holds as long as the editor is not given another object.
    auto& env = std::get<EnvDraft>(editor.object);
    ASSERT_EQ(env.set.vars.size(), 1u) << "a new set starts with one blank row";
    EXPECT_EQ(env.set.vars[0].source, "literal");
    env.set.vars[0] = {"TOKEN", "s3cret", "literal", ""};
    ASSERT_TRUE(save_drive_editor(editor, personal()));
    const fs::path path = personal() / "Untitled.env.json";
    EXPECT_EQ(env.path, path);
    env.set.title = "Deploy";
    ASSERT_TRUE(save_drive_editor(editor, personal()));
    EXPECT_EQ(env.path, path) << "later saves rewrite the same file";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. They are checked after the
    // second save, so rewriting an existing file must not widen them either.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DriveEditing, AFailedSaveKeepsTheDraftAndSaysWhy) {
    // A plain file where the folder should be makes the save fail for any user. Taking away write
    // permission would not stop a test run as root.
    temp.write("Personal", "a file, not a folder");
    DriveEditor editor = new_prompt_editor();
    std::get<PromptDraft>(editor.object).prompt.title = "Review";
    EXPECT_FALSE(save_drive_editor(editor, personal()));
    ASSERT_TRUE(editor.error);
    EXPECT_TRUE(editor.error->starts_with("Could not save \u201cReview\u201d: ")) << *editor.error;
    EXPECT_EQ(std::get<PromptDraft>(editor.object).prompt.title, "Review");
}

TEST_F(DriveEditing, AnUnreadableFileIsNeverWritten) {
    const fs::path notebook = temp.write("bad.notebook.md", "caf\xe9 au lait");
    DriveEditor editor = load_text_object(notebook, clock.now());
    ASSERT_TRUE(editor.read_only);
    auto& text = std::get<TextDraft>(editor.object);
    text.text += "more";
    // The draft is reported as changed and two seconds pass, well beyond the quiet period, so
    // read_only alone has to hold back the write. No recheck is asked for, and closing succeeds
    // because there is nothing it could save.
    text_changed(text, clock.now(), std::nullopt);
    clock.advance(2s);
    EXPECT_EQ(autosave_step(editor, clock.now()), std::nullopt);
    EXPECT_TRUE(close_drive_editor(editor, personal()));
    EXPECT_EQ(read_file(notebook), "caf\xe9 au lait");

    const fs::path env = temp.write("bad.env.json", "{ broken");
    editor = load_env_set_editor(env);
    EXPECT_TRUE(editor.read_only);
    // An explicit save reports failure, unlike closing a read-only editor, which goes through.
    EXPECT_FALSE(save_drive_editor(editor, personal()));
    EXPECT_EQ(read_file(env), "{ broken");
}

// Workflows, prompts and sets save themselves as a notebook does: a saved
// one 600 ms after the last change, a new one when it is closed (unless it
// was never touched), so closing never throws a change away.
TEST_F(DriveEditing, EveryObjectSavesItselfAndClosingKeepsTheLastChange) {
    const fs::path path = temp.write("Personal/Show log.workflow.json",
                                     R"({"name":"Show log","description":"","command":"git log"})");
    DriveEditor editor = load_workflow_editor(path);
    EXPECT_EQ(autosave_step(editor, clock.now()), std::nullopt) << "nothing changed";
    auto& workflow = std::get<WorkflowDraft>(editor.object).workflow;
    // No text_changed() call goes with this: for records autosave_step() finds the change itself,
    // and the quiet time runs from the step that saw it. Here it sees the first change at 0 ms and
    // the second at 500 ms. At 1000 ms only 500 ms have been quiet, so it asks to be called again;
    // at 1200 ms it is 700 ms, more than the 600 needed, and the file is written.
    workflow.description = "recent";
    EXPECT_EQ(autosave_step(editor, clock.now()), kAutosaveRecheck);
    clock.advance(500ms);
    workflow.description = "recent commits";
    EXPECT_EQ(autosave_step(editor, clock.now()), kAutosaveRecheck) << "typing postpones the write";
    clock.advance(500ms);
    EXPECT_EQ(autosave_step(editor, clock.now()), kAutosaveRecheck);
    EXPECT_EQ(load_workflow_file(path).record.description, "");
    clock.advance(200ms);
    EXPECT_EQ(autosave_step(editor, clock.now()), std::nullopt);
    EXPECT_EQ(load_workflow_file(path).record.description, "recent commits");
    // No autosave_step() runs between this change and the close, so closing has to compare the
    // draft with the saved state itself.
    workflow.command = "git log --oneline";
    ASSERT_TRUE(close_drive_editor(editor, personal()));
    EXPECT_EQ(load_workflow_file(path).record.command, "git log --oneline") << "closing writes the last change";

    editor = new_prompt_editor();
    ASSERT_TRUE(close_drive_editor(editor, personal()));
    editor = load_env_set_editor(std::nullopt);
    ASSERT_TRUE(replace_drive_editor(editor, new_workflow_editor(), personal()));
    // The one entry is "Show log.workflow.json"; neither the closed prompt nor the replaced set
    // has left a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(personal()), fs::directory_iterator()), 1) << "untouched: no file";

    std::get<WorkflowDraft>(editor.object).workflow.name = "Deploy";
    clock.advance(2s);
    // Returning nothing means no timer is needed: however long it is quiet, a record without a
    // file is not written by autosave. Writing early would fix the file name, since later renames
    // keep the file. It is the replacement below that creates "Deploy.workflow.json".
    EXPECT_EQ(autosave_step(editor, clock.now()), std::nullopt) << "a new one waits for its name to settle";
    ASSERT_TRUE(replace_drive_editor(editor, load_env_set_editor(std::nullopt), personal()));
    EXPECT_EQ(load_workflow_file(personal() / "Deploy.workflow.json").record.name, "Deploy");
    std::get<EnvDraft>(editor.object).set.vars[0].name = "TOKEN";
    ASSERT_TRUE(flush_drive_editor(editor, personal())) << "as on quitting";
    EXPECT_TRUE(fs::exists(personal() / "Untitled.env.json"));
}

TEST_F(DriveEditing, AutosaveWaitsForQuietAndPreviewPostpones) {
    const fs::path path = temp.write("n.notebook.md", "");
    DriveEditor editor = load_text_object(path, clock.now());
    auto& text = std::get<TextDraft>(editor.object);
    text.text = "a";
    // Text drafts report their changes through this call, which restarts the quiet time. The
    // changes fall at 0 and 500 ms, so at 1000 ms it is still too early. At 2000 ms the time is up
    // but the preview holds the write back, and once it is off the next step writes at once
    // without a new wait.
    text_changed(text, clock.now(), 1);
    clock.advance(500ms);
    text.text = "ab";
    text_changed(text, clock.now(), 2);
    clock.advance(500ms);
    EXPECT_EQ(autosave_step(editor, clock.now()), kAutosaveRecheck) << "typing postpones the write";
    EXPECT_EQ(read_file(path), "");
    text.preview = true;
    clock.advance(1s);
    EXPECT_EQ(autosave_step(editor, clock.now()), std::nullopt);
    EXPECT_EQ(read_file(path), "") << "no write while previewing";
    text.preview = false;
    autosave_step(editor, clock.now());
    EXPECT_EQ(read_file(path), "ab");
    EXPECT_FALSE(text.unsaved);

    text.text = "abc";
    text_changed(text, clock.now(), 3);
    // Far less than the quiet period, so an autosave would still wait. Closing does not.
    clock.advance(100ms);
    ASSERT_TRUE(close_drive_editor(editor, personal())) << "closing writes the last keystroke";
    EXPECT_EQ(read_file(path), "abc");
    EXPECT_FALSE(editor_open(editor));
}

TEST_F(DriveEditing, AFailedAutosaveStaysUnsavedAndKeepsTheEditorOpen) {
    const fs::path folder = temp / "notes";
    const fs::path path = temp.write("notes/n.notebook.md", "old");
    DriveEditor editor = load_text_object(path, clock.now());
    auto& text = std::get<TextDraft>(editor.object);
    text.text = "new";
    text_changed(text, clock.now(), 3);
    // The folder turns into a file: every write fails until it is back.
    fs::remove_all(folder);
    temp.write("notes", "in the way");
    clock.advance(1s);
    // A failed write asks for another step instead of giving up. Without that the caller would
    // have no reason to come back, and the text would stay unsaved after the folder is usable
    // again.
    EXPECT_EQ(autosave_step(editor, clock.now()), kAutosaveRecheck);
    EXPECT_TRUE(text.unsaved);
    ASSERT_TRUE(editor.error);
    EXPECT_TRUE(editor.error->starts_with("Could not save \u201cn\u201d: ")) << *editor.error;
    // Closing tries to write, fails and refuses, so the draft is not lost. A caller has to check
    // the result before it drops the editor.
    EXPECT_FALSE(close_drive_editor(editor, personal()));
    EXPECT_TRUE(editor_open(editor)) << "the text is kept";
    fs::remove(folder);
    fs::create_directories(folder);
    clock.advance(1s);
    autosave_step(editor, clock.now());
    EXPECT_EQ(read_file(path), "new") << "autosave tries again";
    EXPECT_FALSE(editor.error);
}

TEST_F(DriveEditing, InsertMenuOpensOnSlashAndReplacesIt) {
    DriveEditor editor = load_text_object(temp / "n.notebook.md", clock.now());
    auto& text = std::get<TextDraft>(editor.object);
    text.text = "/";
    text_changed(text, clock.now(), 1);
    EXPECT_TRUE(text.menu_open);
    EXPECT_EQ(text.highlighted, 0u);
    // A movement key gives no choice back, it just moves the highlight. The menu has eleven
    // entries, 0 to 10, so Up from 0 goes to 10 and the Down after it returns to 0.
    EXPECT_EQ(insert_menu_key(text, InsertKey::Up), std::nullopt);
    EXPECT_EQ(text.highlighted, 10u) << "Up from the first wraps to the eleventh";
    insert_menu_key(text, InsertKey::Down);
    const std::optional<std::size_t> chosen = insert_menu_key(text, InsertKey::Enter);
    ASSERT_EQ(chosen, 0u);
    // The cursor is 1, just behind the slash, which is replaced by the code block. The block has 5
    // + 1 + 1 + 3 + 1 = 11 characters, so the returned cursor is its end.
    EXPECT_EQ(apply_insert(text, 1, *chosen, clock.now()), 11u);
    EXPECT_EQ(text.text, "```sh\n\n```\n");
    EXPECT_FALSE(text.menu_open);

    // Cursors count characters, not bytes: é takes two bytes but one position, so the slash sits
    // at 1 and the cursor behind it is 2. A byte offset would cut at the wrong place. Entry 6
    // inserts nothing, so the slash goes and the cursor returns to 1.
    text.text = "\u00e9/x";
    text_changed(text, clock.now(), 3);
    EXPECT_FALSE(text.menu_open) << "a later character closes it";
    EXPECT_EQ(apply_insert(text, 2, 6, clock.now()), 1u) << "the empty insert leaves the cursor where the slash was";
    EXPECT_EQ(text.text, "\u00e9x");
}

TEST(EnvRows, RemovingARowMovesRevealedRowsAndTheMenu) {
    EnvDraft draft;
    draft.set.vars.resize(5);
    // Rows are remembered by index, so each removal has to shift what lies behind it. Removing row
    // 2 keeps 1, turns 3 into 2 and moves the menu from 4 to 3. Removing row 3 then takes the
    // menu's own row, which closes the menu. Without the shift another row's value would be
    // revealed.
    draft.revealed = {1, 3};
    draft.source_menu = 4;
    remove_env_row(draft, 2);
    EXPECT_EQ(draft.revealed, (std::set<std::size_t>{1, 2}));
    EXPECT_EQ(draft.source_menu, 3u);
    remove_env_row(draft, 3);
    EXPECT_EQ(draft.source_menu, std::nullopt);
    EXPECT_EQ(draft.set.vars.size(), 3u);
}

class DriveRows : public test::TempDirTest {
protected:
    platform::ManualClock clock;
};

TEST_F(DriveRows, FoldersFirstSortedAndFiltered) {
    temp.write("b.prompt.json", "{}");
    temp.write("A.workflow.json", "{}");
    temp.write("ab.notebook.md", "");
    // The folder is listed although it holds no Drive object, while the loose text file below is
    // left out.
    temp.write("z/keep.txt", "");
    temp.write("ignored.txt", "");
    const auto names = [](const std::vector<const DriveRow*>& rows) {
        std::vector<std::string> out;
        for (const DriveRow* row : rows) out.push_back(row->name);
        return out;
    };
    DrivePanel drive = new_drive_panel(temp.path());
    EXPECT_EQ(names(visible_drive_rows(drive, temp.path())), (std::vector<std::string>{"z", "A", "ab", "b"}));
    drive.sort_descending = true;
    // Descending order turns the objects around but keeps the folder on top.
    EXPECT_EQ(names(visible_drive_rows(drive, temp.path())), (std::vector<std::string>{"z", "b", "ab", "A"}));
    drive.sort_descending = false;
    // Matches "ab" and "b" regardless of case and drops "A". The folder z stays although its name
    // does not match.
    drive.search = "B";
    EXPECT_EQ(names(visible_drive_rows(drive, temp.path())), (std::vector<std::string>{"z", "ab", "b"}));
}

// Names fold with all of Unicode's case rules, so "ä" finds "Äb" and "ß"
// finds "STRASSE"; byte-wise ASCII lowering would miss both and order "Äb"
// before "äa".
TEST_F(DriveRows, SearchAndOrderFoldUnicodeCase) {
    temp.write("Straße.prompt.json", "{}");
    temp.write("STRASSE.workflow.json", "{}");
    temp.write("Äb.workflow.json", "{}");
    temp.write("äa.notebook.md", "");
    temp.write("Other.prompt.json", "{}");
    DrivePanel drive = new_drive_panel(temp.path());
    const auto names = [&](std::string_view search) {
        drive.search = search;
        std::vector<std::string> out;
        for (const DriveRow* row : visible_drive_rows(drive, temp.path())) out.push_back(row->name);
        return out;
    };
    const std::vector<std::string> all = names("");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], "Other");
    // Skips positions 1 and 2: both spellings of Strasse fold to the same key, so their order
    // depends on the listing and is not pinned. "äa" comes before "Äb" because they compare as
    // "äa" and "äb".
    EXPECT_EQ((std::vector<std::string>(all.begin() + 3, all.end())), (std::vector<std::string>{"äa", "Äb"}));
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("ä"), (Names{"äa", "Äb"}));
    EXPECT_EQ(names("ÄB"), (Names{"Äb"}));
    for (std::string_view search : {"ß", "SS", "ss", "straße", "STRASSE"}) {
        SCOPED_TRACE(search);
        Names found = names(search);
        // Makes the check independent of how equal keys were listed. In bytes "STRASSE" comes
        // first, as T is below t.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (Names{"STRASSE", "Straße"}));
    }
}

TEST_F(DriveRows, TheListingIsReadAgainOnlyWhenTheFolderChanges) {
    temp.write("Personal/b.prompt.json", "{}");
    DrivePanel drive = new_drive_panel(temp.path());
    const fs::path folder = temp / "Personal";
    const auto names = [&] {
        std::vector<std::string> out;
        for (const DriveRow* row : visible_drive_rows(drive, folder)) out.push_back(row->name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"b"}));
    temp.write("Personal/a.workflow.json", "{}");
    // Entries added within the clock's tick would share the folder's time.
    fs::last_write_time(folder, fs::last_write_time(folder) + 1s);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    // The folder is unchanged since the last call, so sorting and searching have to work on the
    // rows already read.
    drive.sort_descending = true;
    drive.search = "A";
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
    fs::remove_all(folder);
    EXPECT_TRUE(names().empty()) << "a folder that went away lists nothing";
}

TEST_F(DriveRows, ClickedRowsOpenCardsPromptsAndEditors) {
    const fs::path workflow = temp.write("Personal/w.workflow.json", R"({"name":"w","description":"","command":"ls"})");
    const fs::path other = temp.write("Personal/v.workflow.json", R"({"name":"v","description":"","command":"ls"})");
    const fs::path prompt = temp.write("Personal/p.prompt.json", R"({"title":"p","description":"","body":"Explain {x}"})");
    const fs::path first = temp.write("Personal/one.notebook.md", "");
    const fs::path second = temp.write("Personal/two.rules.md", "rule");
    DrivePanel drive = new_drive_panel(temp.path());
    using Kind = DriveRowEvent::Kind;

    apply_drive_row_event(drive, {Kind::OpenObject, workflow}, clock.now());
    EXPECT_EQ(drive.workflow_card, workflow);
    apply_drive_row_event(drive, {Kind::OpenObject, other}, clock.now());
    EXPECT_EQ(drive.workflow_card, other) << "another workflow moves the card";
    apply_drive_row_event(drive, {Kind::OpenObject, other}, clock.now());
    EXPECT_EQ(drive.workflow_card, std::nullopt) << "the same row again closes it";

    // A clicked prompt is handed back as an action carrying its body, for the caller to carry out,
    // and no editor opens.
    const auto inserted = apply_drive_row_event(drive, {Kind::OpenObject, prompt}, clock.now());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->kind, ToolsAction::Kind::SetPrompt);
    EXPECT_EQ(inserted->text, "Explain {x}");
    EXPECT_FALSE(editor_open(drive.editor));

    apply_drive_row_event(drive, {Kind::OpenObject, first}, clock.now());
    auto& text = std::get<TextDraft>(drive.editor.object);
    text.text = "typed";
    text_changed(text, clock.now(), 5);
    // No time passes after the typing, so it is the switch itself that has to write the first
    // notebook.
    apply_drive_row_event(drive, {Kind::OpenObject, second}, clock.now());
    EXPECT_EQ(read_file(first), "typed") << "the first notebook is written before the second shows";
    EXPECT_EQ(std::get<TextDraft>(drive.editor.object).path, second);

    apply_drive_row_event(drive, {Kind::ToggleFolder, temp / "Personal"}, clock.now());
    EXPECT_TRUE(entered_drive_folder(drive, temp / "Personal", {}));
}

// A row's ✎ opens a workflow or a saved prompt in the editor, with its file,
// so that "Save" writes it back; a click keeps inserting.
TEST_F(DriveRows, EditOpensWorkflowsAndPromptsInTheEditor) {
    const fs::path workflow = temp.write("Personal/w.workflow.json", R"({"name":"w","description":"","command":"ls"})");
    const fs::path prompt = temp.write("Personal/p.prompt.json", R"({"title":"p","description":"","body":"Explain {x}"})");
    DrivePanel drive = new_drive_panel(temp.path());
    using Kind = DriveRowEvent::Kind;
    apply_drive_row_event(drive, {Kind::OpenObject, workflow}, clock.now());
    ASSERT_EQ(drive.workflow_card, workflow);
    EXPECT_FALSE(apply_drive_row_event(drive, {Kind::EditObject, workflow}, clock.now()));
    EXPECT_EQ(drive.workflow_card, std::nullopt) << "its card gives way to the editor";
    EXPECT_EQ(editor_path(drive.editor), workflow);
    EXPECT_EQ(std::get<WorkflowDraft>(drive.editor.object).workflow.command, "ls");

    EXPECT_FALSE(apply_drive_row_event(drive, {Kind::EditObject, prompt}, clock.now()));
    EXPECT_EQ(drive.selected, prompt);
    auto& draft = std::get<PromptDraft>(drive.editor.object);
    EXPECT_EQ(draft.path, prompt);
    draft.prompt.body = "Explain {x} briefly";
    // The folder passed here matters for drafts without a file. This one knows its path, so the
    // save goes back there.
    ASSERT_TRUE(save_drive_editor(drive.editor, personal_folder(drive)));
    EXPECT_EQ(load_prompt_file(prompt).record.body, "Explain {x} briefly") << "written to its own file";
}

TEST_F(DriveRows, PlusMenuCreatesUnderFreeNames) {
    DrivePanel drive = new_drive_panel(temp.path());
    drive_new_object(drive, DriveNewKind::Rules, clock.now());
    drive_new_object(drive, DriveNewKind::Rules, clock.now());
    // Text objects are written as soon as they are created, with a starting text of 86 bytes. This
    // reads the first file after the second was made, so it also shows that the second took
    // another name, and the editor is on the newer one.
    EXPECT_EQ(read_file(temp / "Personal" / "Agent rules.rules.md").size(), 86u);
    EXPECT_EQ(std::get<TextDraft>(drive.editor.object).path, temp / "Personal" / "Agent rules 2.rules.md");
    drive_new_object(drive, DriveNewKind::Folder, clock.now());
    drive_new_object(drive, DriveNewKind::Folder, clock.now());
    EXPECT_TRUE(fs::is_directory(temp / "Personal" / "New folder 2"));
    drive_new_object(drive, DriveNewKind::Workflow, clock.now());
    // A new workflow opens as a draft of its own kind, which replaces the rules text in the
    // editor.
    EXPECT_TRUE(std::holds_alternative<WorkflowDraft>(drive.editor.object));
}

} // namespace
} // namespace qov::tools

// app/src/tools/drive_editor.cpp
#include "app/src/tools/drive_editor.hpp"

#include "app/src/tools/drive.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace fs = std::filesystem;

// Keeps the Drive editor's state: a draft is loaded or started through fresh, edited in place, and
// written by save_drive_editor or flush_drive_editor. Workflows, prompts and environment sets are
// compared as JSON with saved_json to learn whether they need writing, while a text carries its
// own unsaved flag. autosave_step calls the same two writers once edits have been quiet. Closing
// and replacing flush first, so a failed write leaves the draft in place with error set. The
// remaining functions keep the insert menu and the environment rows in step with edits.
const std::array<InsertItem, 11> kInsertItems = {{
    {"Command", "```sh\n\n```\n"},
    {"Code", "```\n\n```\n"},
    {"Embed", "[title](https://)"},
    {"Heading 1", "# "},
    {"Heading 2", "## "},
    {"Heading 3", "### "},
    {"Text", ""},
    {"Bulleted list", "- "},
    {"Numbered list", "1. "},
    {"To-do list", "- [ ] "},
    {"Divider", "---\n"},
}};

namespace {

// The name typed by the user wins over the file's, so a renamed object shows its new name although
// its file keeps the old one.
std::string named_or(std::string_view name, const std::optional<fs::path>& path) {
    if (!name.empty()) return std::string(name);
    if (path) return drive_display_name(*path);
    return "Untitled";
}

std::string save_failure(const fs::path& target, std::string_view reason) {
    return "Could not save \u201c" + drive_display_name(target) + "\u201d: " + std::string(reason);
}

// Shared by the three JSON kinds. The caller passes the draft's own path member, so the name
// chosen at the first save is remembered there. An object that has a path goes back to that file
// even when its name has changed since.
template <typename Record>
bool write_record(DriveEditor& editor, Record& record, std::optional<fs::path>& path, const fs::path& personal,
                  std::string_view name, std::string_view suffix, Result<void> (*write)(const fs::path&, const Record&)) {
    if (!path) {
        // A failure here is not told on its own: the write below then fails and its reason reaches
        // the user.
        std::error_code ignored;
        fs::create_directories(personal, ignored);
    }
    const fs::path target = path ? *path : free_object_path(personal, name, suffix);
    if (Result<void> written = write(target, record); !written) {
        editor.error = save_failure(target, written.error().detail);
        return false;
    }
    // Set only after the write succeeded: a failed first save leaves the object without a path,
    // and the next attempt looks for a free name again.
    path = target;
    editor.error.reset();
    return true;
}

// A workflow, prompt or set as its file would hold it; none for a text.
std::optional<std::string> record_json(const DriveEditor& editor) {
    if (const auto* w = std::get_if<WorkflowDraft>(&editor.object)) return records::workflow_to_json(w->workflow);
    if (const auto* p = std::get_if<PromptDraft>(&editor.object)) return records::prompt_to_json(p->prompt);
    if (const auto* e = std::get_if<EnvDraft>(&editor.object)) return records::env_set_to_json(e->set);
    return std::nullopt;
}

// The editor as it starts: what it holds counts as saved.
DriveEditor fresh(DraftObject object, std::optional<std::string> read_only) {
    DriveEditor editor{std::move(object), std::move(read_only), std::nullopt, {}, {}, {}};
    // Both start from the same JSON, so an untouched object is neither due for the autosave nor
    // written on closing. A text has no JSON and leaves them empty.
    editor.saved_json = editor.seen_json = record_json(editor).value_or("");
    return editor;
}

bool has_path(const DriveEditor& editor) { return editor_path(editor).has_value(); }

} // namespace

bool editor_open(const DriveEditor& editor) { return !std::holds_alternative<std::monostate>(editor.object); }

std::optional<fs::path> editor_path(const DriveEditor& editor) {
    if (const auto* w = std::get_if<WorkflowDraft>(&editor.object)) return w->path;
    if (const auto* p = std::get_if<PromptDraft>(&editor.object)) return p->path;
    if (const auto* e = std::get_if<EnvDraft>(&editor.object)) return e->path;
    if (const auto* t = std::get_if<TextDraft>(&editor.object)) return t->path;
    return std::nullopt;
}

DriveEditor new_workflow_editor() { return fresh(WorkflowDraft{}, std::nullopt); }
DriveEditor new_prompt_editor() { return fresh(PromptDraft{}, std::nullopt); }

DriveEditor load_workflow_editor(const fs::path& path) {
    LoadedObject<records::Workflow> loaded = load_workflow_file(path);
    return fresh(WorkflowDraft{std::move(loaded.record), path}, std::move(loaded.problem));
}

DriveEditor load_prompt_editor(const fs::path& path) {
    LoadedObject<records::PromptObj> loaded = load_prompt_file(path);
    return fresh(PromptDraft{std::move(loaded.record), path}, std::move(loaded.problem));
}

DriveEditor load_env_set_editor(const std::optional<fs::path>& path) {
    LoadedObject<records::EnvSet> loaded;
    if (path) loaded = load_env_set_file(*path);
    // The blank row goes in before fresh takes its JSON, so it does not count as a change and
    // closing at once writes nothing.
    if (loaded.record.vars.empty()) loaded.record.vars.push_back(records::EnvVar{"", "", "literal", ""});
    return fresh(EnvDraft{std::move(loaded.record), path, {}, std::nullopt}, std::move(loaded.problem));
}

DriveEditor load_text_object(const fs::path& path, platform::SteadyTime now) {
    LoadedObject<std::string> loaded = load_text_file(path);
    TextDraft draft;
    draft.path = path;
    draft.text = std::move(loaded.record);
    draft.last_edit = now;
    return fresh(std::move(draft), std::move(loaded.problem));
}

std::string editor_title(const DriveEditor& editor) {
    if (const auto* w = std::get_if<WorkflowDraft>(&editor.object)) return named_or(w->workflow.name, w->path);
    if (const auto* p = std::get_if<PromptDraft>(&editor.object)) return named_or(p->prompt.title, p->path);
    if (const auto* e = std::get_if<EnvDraft>(&editor.object)) return named_or(e->set.title, e->path);
    if (const auto* t = std::get_if<TextDraft>(&editor.object)) return drive_display_name(t->path);
    return {};
}

// A text or an empty editor matches no branch and gives false with error untouched; texts are
// written by flush_drive_editor.
bool save_drive_editor(DriveEditor& editor, const fs::path& personal) {
    if (editor.read_only) return false;
    const std::optional<std::string> json = record_json(editor);
    bool written = false;
    if (auto* w = std::get_if<WorkflowDraft>(&editor.object))
        written = write_record(editor, w->workflow, w->path, personal, w->workflow.name, ".workflow.json",
                               &records::write_workflow_json);
    else if (auto* p = std::get_if<PromptDraft>(&editor.object))
        written = write_record(editor, p->prompt, p->path, personal, p->prompt.title, ".prompt.json",
                               &records::write_prompt_json);
    else if (auto* e = std::get_if<EnvDraft>(&editor.object))
        written = write_record(editor, e->set, e->path, personal, e->set.title, ".env.json", &records::write_env_set_json);
    // The baseline moves only after a successful write, so a failed one still counts as unsaved.
    if (written && json) editor.saved_json = *json;
    return written;
}

bool flush_drive_editor(DriveEditor& editor, const fs::path& personal) {
    // A read-only object has nothing to write and counts as flushed; false here would keep it from
    // being closed or replaced.
    if (editor.read_only) return true;
    // An edit that was undone equals the saved JSON again and needs no write.
    if (const std::optional<std::string> json = record_json(editor))
        return *json == editor.saved_json || save_drive_editor(editor, personal);
    auto* text = std::get_if<TextDraft>(&editor.object);
    if (!text || !text->unsaved) return true;
    if (Result<void> written = save_text(text->path, text->text); !written) {
        editor.error = save_failure(text->path, written.error().detail);
        return false;
    }
    text->unsaved = false;
    editor.error.reset();
    return true;
}

bool close_drive_editor(DriveEditor& editor, const fs::path& personal) {
    return replace_drive_editor(editor, DriveEditor{}, personal);
}

bool replace_drive_editor(DriveEditor& editor, DriveEditor next, const fs::path& personal) {
    if (!flush_drive_editor(editor, personal)) return false;
    // Replaces the whole state, the old error and read-only reason included, which is why the
    // flush has to come first.
    editor = std::move(next);
    return true;
}

void text_changed(TextDraft& draft, platform::SteadyTime now, std::optional<std::size_t> cursor) {
    draft.unsaved = true;
    draft.last_edit = now;
    if (!cursor) return;
    // The cursor counts characters but the text is indexed in bytes: for "é/" and cursor 2 the
    // prefix is 3 bytes long, so text[2], the slash, is looked at. At the start of the text there
    // is no byte before the cursor, hence the check for 0.
    const std::size_t at = platform::first_chars(draft.text, *cursor).size();
    draft.menu_open = at > 0 && draft.text[at - 1] == '/';
    draft.highlighted = 0;
}

std::optional<std::chrono::milliseconds> autosave_step(DriveEditor& editor, platform::SteadyTime now) {
    if (editor.read_only) return std::nullopt;
    if (const std::optional<std::string> json = record_json(editor)) {
        // Edits to a record are noticed only by this comparison; each difference from the last
        // look restarts the quiet spell.
        if (*json != editor.seen_json) {
            editor.seen_json = *json;
            editor.changed_at = now;
        }
        if (*json == editor.saved_json || !has_path(editor)) return std::nullopt;
        // At exactly 600 ms it still waits: with looks at 0, 300, 600 and 900 ms after the change,
        // the one at 900 writes.
        if (now - editor.changed_at <= kAutosaveQuiet) return kAutosaveRecheck;
        // With its path known, no folder for new objects is needed.
        if (save_drive_editor(editor, {})) return std::nullopt;
        // Treats the failed attempt like a change, so the next one waits for a full quiet spell
        // again.
        editor.changed_at = now;
        return kAutosaveRecheck;
    }
    auto* text = std::get_if<TextDraft>(&editor.object);
    // A text in preview stays unsaved here, but flush_drive_editor still writes it when the editor
    // is closed or replaced.
    if (!text || text->preview || !text->unsaved) return std::nullopt;
    if (now - text->last_edit <= kAutosaveQuiet) return kAutosaveRecheck;
    if (flush_drive_editor(editor, {})) return std::nullopt;
    // Try again after another quiet spell rather than every frame.
    text->last_edit = now;
    return kAutosaveRecheck;
}

// Enter only reports the item and leaves the menu open; apply_insert puts the text in and closes
// it.
std::optional<std::size_t> insert_menu_key(TextDraft& draft, InsertKey key) {
    const std::size_t count = kInsertItems.size();
    switch (key) {
    case InsertKey::Escape: draft.menu_open = false; break;
    case InsertKey::Down: draft.highlighted = (draft.highlighted + 1) % count; break;
    // Adds count - 1 instead of subtracting 1 because the index is unsigned: from 0 it gives 10 %
    // 11 = 10, the last item.
    case InsertKey::Up: draft.highlighted = (draft.highlighted + count - 1) % count; break;
    case InsertKey::Enter: return draft.highlighted;
    }
    return std::nullopt;
}

std::size_t apply_insert(TextDraft& draft, std::size_t cursor, std::size_t item, platform::SteadyTime now) {
    std::size_t result = cursor;
    // An index past the table throws here, before the draft is touched.
    const std::string_view insert = kInsertItems.at(item).text;
    const std::size_t at = platform::first_chars(draft.text, cursor).size();
    if (cursor > 0 && at > 0 && draft.text[at - 1] == '/') {
        draft.text.replace(at - 1, 1, insert);
        // The slash goes and the item's characters come: "a/" with cursor 2 and "## " becomes "a##
        // " with cursor 2 - 1 + 3 = 4.
        result = cursor - 1 + platform::char_count(insert);
    }
    draft.unsaved = true;
    draft.menu_open = false;
    draft.last_edit = now;
    return result;
}

// Rows are known by index alone, so whatever refers to a row must shift with the erased one;
// otherwise the wrong variable would be shown in clear. A row past the end changes nothing.
void remove_env_row(EnvDraft& draft, std::size_t row) {
    if (row >= draft.set.vars.size()) return;
    draft.set.vars.erase(draft.set.vars.begin() + static_cast<std::ptrdiff_t>(row));
    std::set<std::size_t> revealed;
    // Removing row 2 from revealed rows 0, 2 and 3 leaves 0 and 2: the row itself drops out and 3
    // moves down.
    for (const std::size_t i : draft.revealed)
        if (i != row) revealed.insert(i > row ? i - 1 : i);
    draft.revealed = std::move(revealed);
    // A menu open on the removed row closes; one on a later row moves down with it.
    if (draft.source_menu == row) draft.source_menu.reset();
    else if (draft.source_menu && *draft.source_menu > row) --*draft.source_menu;
}

} // namespace qov::tools

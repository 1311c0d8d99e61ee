// app/src/tools/drive_panel.cpp
#include "app/src/tools/drive_panel.hpp"

#include <algorithm>
#include <system_error>

#include "app/src/core/background.hpp"
#include "app/src/tools/secrets.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace fs = std::filesystem;

// Carries out what the user asks of the Drive panel: row events, new objects and the editor's
// requests. Whatever puts another object in the editor goes through hand_over, which writes the
// current one first. Results that concern more than the panel come back as a ToolsAction, and none
// means there is nothing to report. Folder listings and card contents are kept between calls and
// read again when a modification time or file stamp differs. While rows are walked,
// entered_drive_folder decides which folders to go into, and follow_open_object moves the
// selection to what has newly opened.
const std::string_view kNewRulesText =
    "# Agent rules\n\nRules the Qov agent follows in every conversation on this machine.\n\n- \n";

namespace {

ToolsAction status(std::string text) { return ToolsAction{ToolsAction::Kind::Status, std::move(text), {}}; }

// The editor changes hands only after an unsaved text is written; a failed
// write keeps the text open and says so.
std::optional<ToolsAction> hand_over(DrivePanel& drive, DriveEditor next) {
    if (replace_drive_editor(drive.editor, std::move(next), personal_folder(drive))) return std::nullopt;
    // The handover is refused only after a failed write, and each failing write sets error, so
    // there is a text to show.
    return status(*drive.editor.error);
}

// A prompt's body for the focused prompt; a file that exists but cannot be
// read says why instead of emptying the prompt.
ToolsAction prompt_body(const fs::path& path) {
    // The file is only read: the editor and whatever it holds stay as they are.
    LoadedObject<records::PromptObj> loaded = load_prompt_file(path);
    if (loaded.problem) return status(std::move(*loaded.problem));
    return ToolsAction{ToolsAction::Kind::SetPrompt, std::move(loaded.record.body), {}};
}

// Creates an empty file under the first free name and opens it.
std::optional<ToolsAction> create_text_object(DrivePanel& drive, std::string_view title, std::string_view suffix,
                                              std::string_view text, platform::SteadyTime now) {
    const fs::path personal = personal_folder(drive);
    std::error_code ignored;
    // A failure is left to the write below, which then fails too and gives the reason.
    fs::create_directories(personal, ignored);
    const fs::path path = free_object_path(personal, title, suffix);
    if (Result<void> written = save_text(path, text); !written)
        return status("Could not create \u201c" + drive_display_name(path) + "\u201d: " + written.error().detail);
    // The file is read back from disk, so the editor starts from what was really written. If the
    // previous object cannot be saved, the new file stays in the folder unopened.
    return hand_over(drive, load_text_object(path, now));
}

} // namespace

DrivePanel new_drive_panel(const fs::path& drive_dir) {
    DrivePanel drive;
    drive.dir = drive_dir;
    return drive;
}

// Order matters: an asked save runs before the autosave, which then finds nothing left to write,
// and closing comes last so that the earlier steps still see the open object.
std::optional<std::chrono::milliseconds> apply_drive_editor_requests(DrivePanel& drive, const DriveEditorRequests& asked,
                                                                     platform::SteadyTime now) {
    DriveEditor& editor = drive.editor;
    const fs::path personal = personal_folder(drive);
    bool close = asked.close;
    if (asked.save) {
        // A workflow or prompt closes once saved, while an environment set stays open.
        const bool closes = std::holds_alternative<WorkflowDraft>(editor.object) ||
                            std::holds_alternative<PromptDraft>(editor.object);
        // The save stands first in the condition; after closes it would be skipped for an
        // environment set. A failed save does not ask for closing.
        if (save_drive_editor(editor, personal) && closes) close = true;
    }
    if (asked.load_env)
        if (const auto* env = std::get_if<EnvDraft>(&editor.object)) start_env_load(drive, env->set);
    const std::optional<std::chrono::milliseconds> wait = autosave_step(editor, now);
    // The result can be dropped because a failed write leaves the editor open with its error set.
    if (close) (void)close_drive_editor(editor, personal);
    return wait;
}

void start_env_load(DrivePanel& drive, const records::EnvSet& set) {
    // One load at a time: while env_load is set, further requests are ignored.
    if (drive.env_load) return;
    drive.env_load = core::spawn_job(
        [set]() -> std::optional<ToolsAction> {
            const ResolvedEnv loaded = resolve_env_pairs(set.vars);
            // A set that gives neither values nor failures reports nothing; failures alone still
            // produce an action, whose text can tell of them.
            if (loaded.pairs.empty() && loaded.failed.empty()) return std::nullopt;
            return ToolsAction{ToolsAction::Kind::LoadEnv, loaded_variables_text(loaded), loaded.pairs};
        },
        "env-load");
}

// Keeps the last card's contents in read and answers from it while path and stamp are the same.
// The reference returned is to read itself, so the next call can change what it shows.
const CardRead& read_card_object(CardRead& read, const fs::path& path) {
    // Taken before the file is read: if the file changes in between, the older stamp is kept and
    // the next call reads it again.
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(path);
    if (read.path == path && read.settled && read.stamp == stamp) return read;
    // Starts from empty records, so nothing of the previous card remains. A read whose stamp is
    // not yet settled is repeated on the next call even if the stamp is equal; a missing file
    // counts as settled and is looked at again once it has a stamp.
    read = CardRead{path, stamp, !stamp || platform::is_settled(*stamp, std::chrono::system_clock::now()), {}, {}};
    const std::optional<DriveKind> kind = drive_object_kind(path);
    if (kind == DriveKind::Workflow) read.workflow = load_workflow_file(path).record;
    if (kind == DriveKind::Prompt) read.prompt = load_prompt_file(path).record;
    return read;
}

fs::path personal_folder(const DrivePanel& drive) { return drive.dir / kPersonalFolder; }

namespace {

DriveListing read_listing(const fs::path& folder) {
    DriveListing listing;
    std::error_code error;
    // An error ends the loop without throwing, and the rows found until then are kept; a folder
    // that cannot be opened gives none.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<DriveKind> kind = drive_object_kind(it->path());
        if (!kind) continue;
        // An object that cannot be read is still listed, only marked.
        const bool readable = *kind == DriveKind::Folder || is_readable_drive_object(it->path());
        listing.rows.push_back({it->path(), *kind, drive_display_name(it->path()), readable});
        // folded runs parallel to rows, one entry for each at the same index, which ordered_rows
        // relies on.
        listing.folded.push_back(platform::fold_case(listing.rows.back().name));
    }
    return listing;
}

// Folders first, each group by case-folded name (reversed when descending);
// objects without the search text left out.
std::vector<const DriveRow*> ordered_rows(const DriveListing& listing, std::string_view search, bool descending) {
    const std::string needle = platform::fold_case(search);
    std::vector<std::size_t> folders, objects;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        // Folders ignore the search text, since a match may lie inside one whose own name does not
        // match.
        if (listing.rows[i].kind == DriveKind::Folder) folders.push_back(i);
        else if (needle.empty() || listing.folded[i].find(needle) != std::string::npos) objects.push_back(i);
    }
    const auto by_name = [&](std::size_t a, std::size_t b) {
        const std::string &x = listing.folded[a], &y = listing.folded[b];
        // Swapping the operands rather than reversing the result lets the stable sort keep equal
        // names in directory order both ways.
        return descending ? y < x : x < y;
    };
    std::stable_sort(folders.begin(), folders.end(), by_name);
    std::stable_sort(objects.begin(), objects.end(), by_name);
    std::vector<const DriveRow*> rows;
    rows.reserve(folders.size() + objects.size());
    for (std::size_t i : folders) rows.push_back(&listing.rows[i]);
    for (std::size_t i : objects) rows.push_back(&listing.rows[i]);
    return rows;
}

} // namespace

// The rows point into the kept listing, so they must not be used after that folder is read again
// or dropped. Search and order are applied on each call, so changing them needs no new read of the
// disk.
std::vector<const DriveRow*> visible_drive_rows(DrivePanel& drive, const fs::path& folder) {
    std::error_code error;
    // Read before the listing: an entry added while it is being read gives the folder a newer
    // time, and the next call lists it again.
    const fs::file_time_type modified = fs::last_write_time(folder, error);
    if (error) {
        // Gone or unreadable: nothing to list, and nothing kept.
        drive.listings.erase(folder);
        return {};
    }
    const auto cached = drive.listings.find(folder);
    if (cached == drive.listings.end() || cached->second.modified != modified) {
        DriveListing listing = read_listing(folder);
        listing.modified = modified;
        drive.listings.insert_or_assign(folder, std::move(listing));
    }
    return ordered_rows(drive.listings.at(folder), drive.search, drive.sort_descending);
}

DriveChain new_drive_chain(const fs::path& top) {
    std::error_code error;
    fs::path real = fs::canonical(top, error);
    // The chain starts with one entry, the top's real path, so links leading back to it are
    // recognised; if that cannot be found, the path as given stands in.
    return {error ? top : real};
}

// Gives the real path of a folder whose rows are to be shown, for comparison with the chain
// further down. Without a search only expanded folders are entered, so a link that loops goes no
// deeper than the user has opened it.
std::optional<fs::path> entered_drive_folder(const DrivePanel& drive, const fs::path& folder, const DriveChain& chain) {
    const bool searching = !drive.search.empty();
    if (!searching && !drive.expanded.contains(folder)) return std::nullopt;
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    if (error) return std::nullopt;
    // A search enters folders unasked and so needs its own end: a link inside the Drive that
    // points back to the top resolves to a path already in the chain and is not entered.
    if (searching && (chain.size() >= kDriveSearchDepth || std::find(chain.begin(), chain.end(), real) != chain.end()))
        return std::nullopt;
    return real;
}

std::optional<ToolsAction> apply_drive_row_event(DrivePanel& drive, const DriveRowEvent& event,
                                                 platform::SteadyTime now) {
    if (event.kind == DriveRowEvent::Kind::ToggleFolder) {
        // erase gives 0 when the folder was not expanded, and then it is inserted, so one lookup
        // decides the toggle.
        if (!drive.expanded.erase(event.path)) drive.expanded.insert(event.path);
        return std::nullopt;
    }
    const std::optional<DriveKind> kind = drive_object_kind(event.path);
    if (!kind) return std::nullopt;
    drive.selected = event.path;
    // Checked at the time of the event, as the mark in a kept listing may be older than the file's
    // present state.
    if (*kind != DriveKind::Folder && !is_readable_drive_object(event.path))
        return status(unreadable_object_text(event.path));
    // For the other kinds EditObject does the same as a plain activation and falls through to the
    // switch.
    if (event.kind == DriveRowEvent::Kind::EditObject && (*kind == DriveKind::Workflow || *kind == DriveKind::Prompt)) {
        if (drive.workflow_card == event.path) drive.workflow_card.reset();
        return hand_over(drive, *kind == DriveKind::Workflow ? load_workflow_editor(event.path)
                                                             : load_prompt_editor(event.path));
    }
    switch (*kind) {
    case DriveKind::Folder: return std::nullopt;
    case DriveKind::Workflow:
        // A second activation of the same workflow closes its card.
        if (drive.workflow_card == event.path) drive.workflow_card.reset();
        else drive.workflow_card = event.path;
        return std::nullopt;
    case DriveKind::Prompt: return prompt_body(event.path);
    case DriveKind::Env: return hand_over(drive, load_env_set_editor(event.path));
    case DriveKind::Notebook:
    case DriveKind::Rules: return hand_over(drive, load_text_object(event.path, now));
    }
    return std::nullopt;
}

// Compares what is open now with the last call and moves the selection only on a change, so a row
// the user selects meanwhile stays selected. A newly opened card goes before the editor.
void follow_open_object(DrivePanel& drive) {
    const OpenDriveObjects open{drive.workflow_card, editor_open(drive.editor), editor_path(drive.editor)};
    const OpenDriveObjects& last = drive.last_open;
    if (open.card && open.card != last.card) drive.selected = open.card;
    else if (open.editor_open && (open.editor != last.editor || !last.editor_open)) drive.selected = open.editor;
    drive.last_open = open;
}

// Unlike a row event, this opens a workflow in the editor instead of its card and leaves the
// selection to follow_open_object.
std::optional<ToolsAction> open_drive_object(DrivePanel& drive, const fs::path& path, platform::SteadyTime now) {
    const std::optional<DriveKind> kind = drive_object_kind(path);
    if (!kind) return std::nullopt;
    if (*kind != DriveKind::Folder && !is_readable_drive_object(path)) return status(unreadable_object_text(path));
    switch (*kind) {
    case DriveKind::Folder: return std::nullopt;
    case DriveKind::Workflow: return hand_over(drive, load_workflow_editor(path));
    case DriveKind::Prompt: return prompt_body(path);
    case DriveKind::Env: return hand_over(drive, load_env_set_editor(path));
    case DriveKind::Notebook:
    case DriveKind::Rules: return hand_over(drive, load_text_object(path, now));
    }
    return std::nullopt;
}

std::optional<ToolsAction> drive_new_object(DrivePanel& drive, DriveNewKind kind, platform::SteadyTime now) {
    drive.new_menu_open = false;
    switch (kind) {
    case DriveNewKind::Folder: {
        const fs::path folder = free_object_path(personal_folder(drive), "New folder", "");
        std::error_code error;
        // Creates the Personal folder too when it is missing.
        fs::create_directories(folder, error);
        if (error) return status("Could not create \u201cNew folder\u201d: " + error.message());
        return std::nullopt;
    }
    case DriveNewKind::Workflow: return hand_over(drive, new_workflow_editor());
    case DriveNewKind::Prompt: return hand_over(drive, new_prompt_editor());
    case DriveNewKind::Env: return hand_over(drive, load_env_set_editor(std::nullopt));
    // A text draft needs a path from the start, so notebooks and rules get their file at once,
    // while the kinds above have none until they are saved.
    case DriveNewKind::Notebook: return create_text_object(drive, "Untitled", ".notebook.md", "", now);
    case DriveNewKind::Rules: return create_text_object(drive, "Agent rules", ".rules.md", kNewRulesText, now);
    }
    return std::nullopt;
}

} // namespace qov::tools

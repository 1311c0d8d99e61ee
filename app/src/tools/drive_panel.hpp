// app/src/tools/drive_panel.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/src/tools/drive.hpp"
#include "app/src/tools/drive_editor.hpp"
#include "app/src/tools/tools_action.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/file_stamp.hpp"

namespace qov::tools {

struct DriveRow {
    std::filesystem::path path;
    DriveKind kind = DriveKind::Folder;
    std::string name;
    // False for a FIFO, a device or a dangling link named like an object:
    // listed, so the user sees it, and never read.
    bool readable = true;
};

// One folder's entries as last read, kept until the folder's modification
// time changes (an entry added, removed or renamed).
struct DriveListing {
    std::filesystem::file_time_type modified{};
    std::vector<DriveRow> rows;
    std::vector<std::string> folded;  // the rows' names, case-folded
};

// What the Drive shows open: the workflow card's file and the editor's.
struct OpenDriveObjects {
    std::optional<std::filesystem::path> card;
    bool editor_open = false;
    std::optional<std::filesystem::path> editor;  // none for a new object
    bool operator==(const OpenDriveObjects&) const = default;
};

// A workflow's or a prompt's file as a card last read it. The cards are drawn
// every frame; the file is read again only once its stamp changed.
struct CardRead {
    std::filesystem::path path;
    std::optional<platform::FileStamp> stamp;
    bool settled = false;
    records::Workflow workflow;  // of a workflow file
    records::PromptObj prompt;   // of a prompt file
};

// The Drive tab's state, kept by the tools panel. UI thread.
struct DrivePanel {
    DriveEditor editor;
    std::filesystem::path dir;  // the Drive folder
    std::string search;
    std::optional<std::filesystem::path> selected;
    std::optional<std::filesystem::path> workflow_card;
    std::set<std::filesystem::path> expanded;
    bool search_shown = false;
    bool sort_descending = false;
    bool new_menu_open = false;
    // An environment set's Load, resolving its values on a worker: a secret
    // manager or a command may take seconds. None when nothing was left to load.
    std::optional<platform::Receiver<std::optional<ToolsAction>>> env_load;
    // The pane the Load was clicked for: its values go there or nowhere.
    std::optional<std::uint64_t> env_load_pane;
    std::map<std::filesystem::path, DriveListing> listings;
    OpenDriveObjects last_open;  // as the highlight last followed it
    CardRead workflow_card_read, hover_card_read;
};

DrivePanel new_drive_panel(const std::filesystem::path& drive_dir);

// An environment set's Load: its values are resolved on a worker and never
// stored; a second Load while one runs does nothing.
void start_env_load(DrivePanel& drive, const records::EnvSet& set);

// What the open editor's buttons asked in one frame, carried out once it is
// drawn, so drawing never writes a file.
struct DriveEditorRequests {
    bool save = false;      // Create or Save; a workflow or prompt saved closes
    bool load_env = false;  // an environment set's Load
    bool close = false;     // the header's close button
};

// Carries out the requests, then the autosave, then a close; a write that
// fails keeps the editor open with its error. When to look again.
std::optional<std::chrono::milliseconds> apply_drive_editor_requests(DrivePanel& drive, const DriveEditorRequests& asked,
                                                                     platform::SteadyTime now);

// `read` holding the object of `path`, read anew only when the path or the
// file's stamp differs from the last read's.
const CardRead& read_card_object(CardRead& read, const std::filesystem::path& path);

std::filesystem::path personal_folder(const DrivePanel& drive);

// One folder's rows from the panel's listing of it, read again only when the
// folder changed: folders first, each group by lower-cased display name
// (reversed when sorting descending); objects whose name lacks the search
// text are left out, folders never. The rows live in the panel's listing,
// valid until the next call for the same folder.
std::vector<const DriveRow*> visible_drive_rows(DrivePanel& drive, const std::filesystem::path& folder);
// The canonical paths of the folders a row is drawn inside, the top first.
using DriveChain = std::vector<std::filesystem::path>;
constexpr std::size_t kDriveSearchDepth = 16;
// The chain of the list's top folder.
DriveChain new_drive_chain(const std::filesystem::path& top);
// A folder shows its rows when expanded, and always while searching: then
// the canonical path to add to `chain` for its rows. While searching, a
// folder already on the chain (a link to a folder above) or one past the
// depth limit is not entered, so a link loop ends.
std::optional<std::filesystem::path> entered_drive_folder(const DrivePanel& drive, const std::filesystem::path& folder,
                                                          const DriveChain& chain);

struct DriveRowEvent {
    enum class Kind : std::uint8_t { ToggleFolder, OpenObject, EditObject };
    Kind kind = Kind::OpenObject;
    std::filesystem::path path;
};
// A clicked row: folders toggle; a workflow opens (or closes) its card; a
// prompt's body goes to the focused prompt; the other objects open in the
// editor after an unsaved text is written. A row's ✎ (EditObject) opens a
// workflow or prompt in the editor instead. An unreadable object only says so.
std::optional<ToolsAction> apply_drive_row_event(DrivePanel& drive, const DriveRowEvent& event,
                                                 platform::SteadyTime now);

// The highlight follows what was opened last, from the list or anywhere
// else (the palette, the card's ✎, the "+" menu): the card's workflow, the
// editor's object, or no row for a new one. Once everything is closed the
// row last opened keeps it. Called each frame before the list is drawn.
void follow_open_object(DrivePanel& drive);

// A palette choice: opens the object in the editor, or for a prompt its body.
std::optional<ToolsAction> open_drive_object(DrivePanel& drive, const std::filesystem::path& path,
                                             platform::SteadyTime now);

enum class DriveNewKind : std::uint8_t { Folder, Workflow, Prompt, Notebook, Rules, Env };
// The "+" menu: folders, notebooks and rules are created in Personal under
// the first free name; the others open a new draft. A failure is the status
// text to show.
std::optional<ToolsAction> drive_new_object(DrivePanel& drive, DriveNewKind kind, platform::SteadyTime now);

// "# Agent rules\n\nRules the Qov agent follows in every conversation on this machine.\n\n- \n"
extern const std::string_view kNewRulesText;

} // namespace qov::tools

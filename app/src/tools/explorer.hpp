// app/src/tools/explorer.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/src/core/trash.hpp"
#include "app/src/tools/tools_action.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"

namespace qov::tools {

// The explorer tab's tree: lazily listed folders, the rows that are shown,
// what clicks and the context menu do. The state is the UI thread's;
// listings run on workers.

// One listed name: the raw name (used for paths), the name shown (invalid
// bytes replaced) and whether it opens as a folder.
struct TreeEntry {
    std::filesystem::path name;
    std::string label;
    bool is_dir = false;
    bool operator==(const TreeEntry&) const = default;
};

// Names beginning with "." are left out; a symbolic link counts as a folder
// exactly when its target is one (a dangling link is a file). Folders first,
// then files, each by lower-cased name, ties in the system's order. An
// unreadable folder lists as empty. Any thread.
std::vector<TreeEntry> list_dir_entries(const std::filesystem::path& folder);

// A folder's entries with the folder's canonical path, by which the tree
// notices a link leading back into its own ancestry.
struct FolderListing {
    std::vector<TreeEntry> entries;
    std::filesystem::path canonical;
};
FolderListing list_folder(const std::filesystem::path& folder);

// One shown row of the tree, in order top to bottom.
struct TreeRow {
    std::filesystem::path path;
    std::string label;
    std::uint16_t depth = 0;
    bool is_dir = false;
    bool expanded = false;
};

struct ExplorerMenu {
    std::filesystem::path path;
    bool is_dir = false;
    float x = 0, y = 0;
};

// A change on disk the explorer asked for: moving an entry to the trash,
// renaming it, or putting a trashed one back. Run on a worker, one at a time.
struct FileOp {
    enum class Kind : std::uint8_t { Trash, Rename, Restore };
    Kind kind = Kind::Trash;
    std::filesystem::path path;    // the entry; Restore: where it goes back
    std::filesystem::path target;  // Rename: the new path
    std::optional<core::TrashedEntry> trashed;  // Restore: what to put back
    bool operator==(const FileOp&) const = default;
};
struct FileOpResult {
    FileOp op;
    std::optional<std::string> error;          // the system's reason
    std::optional<core::TrashedEntry> trashed;  // Trash: how to undo it, when the trash allows
};
// Blocking: the worker's body.
FileOpResult run_file_op(const FileOp& op);
// "Moving a.txt to the trash…", "Renaming a.txt…", "Restoring a.txt…"
std::string file_op_running_text(const FileOp& op);

// The line the explorer shows after a move to the trash, with Undo while
// the entry can be put back.
struct ExplorerNotice {
    std::string text;
    std::optional<core::TrashedEntry> undo;
    platform::SteadyTime shown{};
};
inline constexpr std::chrono::seconds kExplorerNoticeLife{8};

struct ExplorerState {
    std::filesystem::path root = ".";
    std::map<std::filesystem::path, FolderListing> listing_cache;
    std::vector<std::pair<std::filesystem::path, platform::Receiver<FolderListing>>> pending_listings;
    std::set<std::filesystem::path> expanded;
    std::optional<std::filesystem::path> selected;
    std::optional<std::filesystem::path> rename_target;
    std::string rename_text;
    bool rename_focus = false;
    std::optional<ExplorerMenu> menu;
    std::optional<std::filesystem::path> delete_armed;
    std::optional<std::filesystem::path> drag_path;
    std::string drag_label;
    std::deque<FileOp> queued_ops;
    std::optional<FileOp> running_op;
    std::optional<platform::Receiver<FileOpResult>> op_rx;
    std::optional<ExplorerNotice> notice;
    // Watched folders that changed on disk, listed again a few per frame.
    std::set<std::filesystem::path> stale;
    // Bumped whenever the shown rows may change (a listing, a toggle, a reset).
    std::uint64_t revision = 0;
    std::uint64_t shown_revision = ~std::uint64_t{0};
    std::vector<TreeRow> shown_rows;
    std::vector<std::filesystem::path> unlisted;
};

// Forgets every listing (running ones are dropped); they are listed again.
void forget_listings(ExplorerState& explorer);

// Expanded folders are entered at most this deep, and never when the
// folder's canonical path is already one of its ancestors'.
inline constexpr std::uint16_t kMaxTreeDepth = 16;

struct VisibleTree {
    std::vector<TreeRow> rows;
    // Shown folders with neither a listing nor one running.
    std::vector<std::filesystem::path> unlisted;
};
VisibleTree visible_tree(const ExplorerState& explorer);
// The shown rows, walked again only after a change.
const std::vector<TreeRow>& shown_rows(ExplorerState& explorer);

// What the tree reports for one frame, in the order found.
struct TreeAction {
    enum class Kind : std::uint8_t { Select, Toggle, Open, DragStart, ContextMenu };
    Kind kind = Kind::Select;
    std::filesystem::path path;
    float x = 0, y = 0;   // ContextMenu: where the pointer was pressed
    bool is_dir = false;  // ContextMenu
};
// Applies them in order; a later one wins for a field and for the result
// (Open gives OpenFile at line 1).
std::optional<ToolsAction> apply_tree_actions(ExplorerState& explorer, const std::vector<TreeAction>& actions);

// The path without the root's prefix, or the whole path outside the root.
std::string explorer_relative_path(const ExplorerState& explorer, const std::filesystem::path& path);

// A committed rename field: the trimmed name replaces the path's last
// component, never over an existing entry, on a worker. Blank or unchanged
// names rename nothing; the tree is listed again either way. A name holding
// "/" or one of "." and ".." would move the entry elsewhere: refused with the
// Status "Could not rename to “x/y”: a name cannot hold “/”" (a failure on
// disk later reads "Could not rename to “b.txt”: File exists").
std::optional<ToolsAction> apply_rename(ExplorerState& explorer, const std::filesystem::path& old_path,
                                        const std::string& typed);

// The Undo of the notice: puts the trashed entry back.
void undo_trash(ExplorerState& explorer);

enum class ExplorerMenuItem : std::uint8_t {
    OpenInNewPane, OpenInNewTab, RevealInFiles, Rename, Delete, AttachContext, CopyPath, CopyRelativePath,
};
// "Delete", or "Delete — click again" once a folder is armed.
std::string explorer_menu_label(const ExplorerState& explorer, ExplorerMenuItem item);

struct MenuOutcome {
    std::optional<ToolsAction> action;
    std::optional<std::string> copy;    // for the clipboard
    std::optional<std::string> reveal;  // a folder for the system's file manager
    bool close = true;
};
// A chosen row of the open menu. Delete moves a file to the trash at once,
// a folder on the second click; a link goes itself, never what it points to.
MenuOutcome apply_explorer_menu_item(ExplorerState& explorer, ExplorerMenuItem item);

// What the explorer's view reports for one frame, carried out once it is drawn.
struct ExplorerInput {
    std::vector<TreeAction> tree;
    std::optional<std::pair<std::filesystem::path, std::string>> rename;  // the entry and its committed name
    std::optional<ExplorerMenuItem> menu_choice;
    bool is_menu_dismissed = false;  // Escape, or a press off the open menu
};
struct ExplorerOutcome {
    std::optional<ToolsAction> action;
    std::optional<std::string> copy;  // for the clipboard
};
// The rename, the tree's actions and the menu's choice in that order, a
// later result winning; a reveal opens the folder in the system's file manager.
ExplorerOutcome apply_explorer_input(ExplorerState& explorer, ExplorerInput&& input);

} // namespace qov::tools

// app/src/tools/explorer.cpp
#include "app/src/tools/explorer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/src/core/opener.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace fs = std::filesystem;

namespace {

// Looks at the entry itself first, so the second stat is spent on symbolic links alone. An entry
// that cannot be examined, such as one deleted meanwhile or a dangling link, counts as no folder.
bool is_folder(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return S_ISDIR(info.st_mode);
}

// A path such as "/" has an empty last component, so the whole path is shown instead of a blank
// name. The result may hold replacement characters, so it is for display and comparison, not for
// opening files.
std::string shown_name(const fs::path& path) {
    const fs::path name = path.filename();
    return core::lossy_utf8(name.empty() ? path.native() : name.native());
}

ToolsAction status(std::string text) { return ToolsAction{ToolsAction::Kind::Status, std::move(text), {}, 0}; }

// Where a menu entry acts: a folder itself, a file's folder.
fs::path entry_folder(const ExplorerMenu& menu) {
    // A path without a parent is returned as it is, since parent_path() would give an empty path.
    if (menu.is_dir || !menu.path.has_parent_path()) return menu.path;
    return menu.path.parent_path();
}

// A rename's name stays in the entry's folder: a "/" or a "." or ".." name
// would move it elsewhere.
std::optional<std::string> bad_name_reason(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return "a name cannot hold \u201c/\u201d";
    if (name == "." || name == "..") return "not a name of its own";
    return std::nullopt;
}

// Depth-first: a folder's row is added before the rows of its contents, giving the order from top
// to bottom. `ancestry` holds the canonical paths of the folders currently being walked, and each
// call leaves it as it found it.
void walk(const ExplorerState& explorer, const fs::path& dir, std::uint16_t depth, std::vector<fs::path>& ancestry,
          VisibleTree& tree) {
    const auto cached = explorer.listing_cache.find(dir);
    if (cached == explorer.listing_cache.end()) {
        // A folder whose listing is still running is not reported as unlisted, so it isn't
        // requested twice. Either way its own row stays, without rows below it.
        const bool pending = std::any_of(explorer.pending_listings.begin(), explorer.pending_listings.end(),
                                         [&](const auto& entry) { return entry.first == dir; });
        if (!pending) tree.unlisted.push_back(dir);
        return;
    }
    const FolderListing& listing = cached->second;
    // With /a/link pointing to /a, the listing of /a/link has the canonical path /a, already in
    // the ancestry, so the link keeps its row but shows nothing inside. Returning before the push
    // keeps pushes and pops paired.
    if (std::find(ancestry.begin(), ancestry.end(), listing.canonical) != ancestry.end()) return;
    ancestry.push_back(listing.canonical);
    for (const TreeEntry& entry : listing.entries) {
        fs::path path = dir / entry.name;
        const bool expanded = entry.is_dir && explorer.expanded.contains(path);
        tree.rows.push_back(TreeRow{path, entry.label, depth, entry.is_dir, expanded});
        // The top folder's entries have depth 0, so with a limit of 16 the deepest rows have depth
        // 15. A folder there can be marked expanded but is not entered.
        if (expanded && depth + 1 < kMaxTreeDepth) walk(explorer, path, static_cast<std::uint16_t>(depth + 1), ancestry, tree);
    }
    // Removing the folder once its entries are done lets two sibling links to the same place both
    // show their contents; only real ancestors block.
    ancestry.pop_back();
}

} // namespace

std::vector<TreeEntry> list_dir_entries(const fs::path& folder) {
    std::vector<TreeEntry> entries;
    std::error_code error;
    // The error_code forms keep a failing read from throwing. An error ends the loop, and names
    // gathered before it are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.native().starts_with('.')) continue;
        entries.push_back(TreeEntry{name, core::lossy_utf8(name.native()), is_folder(it->path())});
    }
    // The lower-cased name is worked out once per entry and kept beside it, rather than in every
    // comparison of the sort.
    std::vector<std::pair<std::string, TreeEntry>> keyed;
    keyed.reserve(entries.size());
    for (TreeEntry& entry : entries) keyed.emplace_back(platform::lower_unicode(entry.label), std::move(entry));
    // A folder "src" with files "B.txt" and "a.txt" sorts as src, a.txt, B.txt. The sort is
    // stable, so "README" and "readme", whose keys are equal, stay in the order they were read.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
        return a.first < b.first;
    });
    entries.clear();
    for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
    return entries;
}

FolderListing list_folder(const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    // When the canonical path can't be found, the path as given stands in for it, so the ancestry
    // check still has something to compare.
    return FolderListing{list_dir_entries(folder), error ? folder : std::move(canonical)};
}

// Expansion and selection are kept, so the same folders open again as their listings return. Until
// then the walk finds no listing for the root and reports just that folder as unlisted.
void forget_listings(ExplorerState& explorer) {
    explorer.listing_cache.clear();
    explorer.pending_listings.clear();
    ++explorer.revision;
}

VisibleTree visible_tree(const ExplorerState& explorer) {
    VisibleTree tree;
    std::vector<fs::path> ancestry;
    walk(explorer, explorer.root, 0, ancestry, tree);
    return tree;
}

// The row cache and `unlisted` are refreshed together, and only when the revisions differ; a
// change to the listings or to `expanded` that doesn't bump `revision` goes unseen. shown_revision
// starts at the largest value, so the first call walks. The reference points into the state and
// its rows are replaced by the next walk.
const std::vector<TreeRow>& shown_rows(ExplorerState& explorer) {
    if (explorer.shown_revision != explorer.revision) {
        VisibleTree tree = visible_tree(explorer);
        explorer.shown_rows = std::move(tree.rows);
        explorer.unlisted = std::move(tree.unlisted);
        explorer.shown_revision = explorer.revision;
    }
    return explorer.shown_rows;
}

std::optional<ToolsAction> apply_tree_actions(ExplorerState& explorer, const std::vector<TreeAction>& actions) {
    std::optional<ToolsAction> result;
    for (const TreeAction& action : actions) {
        switch (action.kind) {
        case TreeAction::Kind::Select: explorer.selected = action.path; break;
        case TreeAction::Kind::Toggle:
            // erase returns how many paths it removed: 0 means the folder was collapsed, so it is
            // inserted.
            if (!explorer.expanded.erase(action.path)) explorer.expanded.insert(action.path);
            explorer.selected = action.path;
            ++explorer.revision;
            break;
        case TreeAction::Kind::Open:
            result = ToolsAction{ToolsAction::Kind::OpenFile, action.path.string(), {}, 1};
            break;
        case TreeAction::Kind::DragStart:
            explorer.drag_path = action.path;
            explorer.drag_label = explorer_relative_path(explorer, action.path);
            break;
        case TreeAction::Kind::ContextMenu:
            explorer.menu = ExplorerMenu{action.path, action.is_dir, action.x, action.y};
            // A newly opened menu starts with Delete unarmed, even on the folder that was armed
            // before.
            explorer.delete_armed.reset();
            break;
        }
    }
    return result;
}

// Purely lexical, without touching the disk. Under root /home/p, /home/p/src/a.txt gives
// src/a.txt, while /home/q/x gives ../q/x, whose first component is "..", so the full path is
// returned. The result is empty when one path is absolute and the other relative; that is tested
// first because an empty path has no first component.
std::string explorer_relative_path(const ExplorerState& explorer, const fs::path& path) {
    const fs::path relative = path.lexically_relative(explorer.root);
    const bool outside = relative.empty() || *relative.begin() == "..";
    return core::lossy_utf8(outside ? path.native() : relative.native());
}

// `old_path` must not refer to explorer.rename_target, which is reset before the path is used. The
// field closes and the listings are dropped even when the name is then refused.
std::optional<ToolsAction> apply_rename(ExplorerState& explorer, const fs::path& old_path, const std::string& typed) {
    explorer.rename_target.reset();
    forget_listings(explorer);
    const std::string name(platform::trim_ascii(typed));
    // The field was filled with the displayed name, so comparing with that form lets a name
    // holding invalid bytes, left untouched, count as unchanged.
    if (name.empty() || name == shown_name(old_path)) return std::nullopt;
    if (std::optional<std::string> reason = bad_name_reason(name))
        return status("Could not rename to \u201c" + name + "\u201d: " + *reason);
    // Typing " b.txt " for /p/a.txt queues a rename to /p/b.txt. The disk is not touched until
    // run_file_op carries it out.
    explorer.queued_ops.push_back(FileOp{FileOp::Kind::Rename, old_path, old_path.parent_path() / name, std::nullopt});
    return std::nullopt;
}

void undo_trash(ExplorerState& explorer) {
    if (!explorer.notice || !explorer.notice->undo) return;
    // Copied before the reset, which destroys the notice holding it. With the notice gone, a
    // second Undo does nothing.
    const core::TrashedEntry entry = *explorer.notice->undo;
    explorer.notice.reset();
    explorer.queued_ops.push_back(FileOp{FileOp::Kind::Restore, entry.original, {}, entry});
}

// The result carries the operation along, so whoever receives it knows what it answers; an empty
// `error` means none was reported.
FileOpResult run_file_op(const FileOp& op) {
    FileOpResult result{op, std::nullopt, std::nullopt};
    switch (op.kind) {
    case FileOp::Kind::Trash: {
        // A move can succeed without returning an entry; `trashed` then stays empty and there is
        // nothing to undo with.
        Result<std::optional<core::TrashedEntry>> moved = core::move_to_trash(op.path);
        if (moved) result.trashed = std::move(*moved);
        else result.error = moved.error().detail;
        break;
    }
    case FileOp::Kind::Rename:
        // RENAME_NOREPLACE fails instead of replacing an entry of that name.
        if (::renameat2(AT_FDCWD, op.path.c_str(), AT_FDCWD, op.target.c_str(), RENAME_NOREPLACE) != 0)
            result.error = std::strerror(errno);
        break;
    case FileOp::Kind::Restore:
        if (!op.trashed) break;
        if (Result<void> restored = core::restore_from_trash(*op.trashed); !restored)
            result.error = restored.error().detail;
        break;
    }
    return result;
}

std::string file_op_running_text(const FileOp& op) {
    const std::string name = shown_name(op.path);
    switch (op.kind) {
    case FileOp::Kind::Trash: return "Moving " + name + " to the trash\u2026";
    case FileOp::Kind::Rename: return "Renaming " + name + "\u2026";
    case FileOp::Kind::Restore: return "Restoring " + name + "\u2026";
    }
    return {};
}

std::string explorer_menu_label(const ExplorerState& explorer, ExplorerMenuItem item) {
    switch (item) {
    case ExplorerMenuItem::OpenInNewPane: return "Open in New Pane";
    case ExplorerMenuItem::OpenInNewTab: return "Open in New Tab";
    case ExplorerMenuItem::RevealInFiles: return "Reveal in Files";
    case ExplorerMenuItem::Rename: return "Rename";
    case ExplorerMenuItem::Delete:
        return explorer.menu && explorer.delete_armed == explorer.menu->path ? "Delete \u2014 click again" : "Delete";
    case ExplorerMenuItem::AttachContext: return "Attach as Context";
    case ExplorerMenuItem::CopyPath: return "Copy Path";
    case ExplorerMenuItem::CopyRelativePath: return "Copy Relative Path";
    }
    return {};
}

MenuOutcome apply_explorer_menu_item(ExplorerState& explorer, ExplorerMenuItem item) {
    MenuOutcome outcome;
    if (!explorer.menu) return outcome;
    // A copy, because the open menu is reset at the end while its path is still needed here.
    const ExplorerMenu menu = *explorer.menu;
    switch (item) {
    case ExplorerMenuItem::OpenInNewPane:
        outcome.action = ToolsAction{ToolsAction::Kind::OpenInNewPane, entry_folder(menu).string(), {}, 0};
        break;
    case ExplorerMenuItem::OpenInNewTab:
        outcome.action = ToolsAction{ToolsAction::Kind::OpenInNewTab, entry_folder(menu).string(), {}, 0};
        break;
    case ExplorerMenuItem::RevealInFiles: outcome.reveal = core::lossy_utf8(entry_folder(menu).native()); break;
    case ExplorerMenuItem::Rename:
        explorer.rename_target = menu.path;
        explorer.rename_text = core::lossy_utf8(menu.path.filename().native());
        explorer.rename_focus = true;
        break;
    case ExplorerMenuItem::Delete:
        // The first click on a folder arms it and keeps the menu open; the second finds the same
        // path armed and goes on to queue the move. Files skip this step.
        if (menu.is_dir && explorer.delete_armed != menu.path) {
            explorer.delete_armed = menu.path;
            outcome.close = false;
            break;
        }
        explorer.delete_armed.reset();
        explorer.queued_ops.push_back(FileOp{FileOp::Kind::Trash, menu.path, {}, std::nullopt});
        break;
    case ExplorerMenuItem::AttachContext:
        outcome.action = ToolsAction{ToolsAction::Kind::AttachContext, explorer_relative_path(explorer, menu.path), {}, 0};
        break;
    case ExplorerMenuItem::CopyPath: outcome.copy = core::lossy_utf8(menu.path.native()); break;
    case ExplorerMenuItem::CopyRelativePath: outcome.copy = explorer_relative_path(explorer, menu.path); break;
    }
    if (outcome.close) {
        explorer.menu.reset();
        explorer.delete_armed.reset();
    }
    return outcome;
}

ExplorerOutcome apply_explorer_input(ExplorerState& explorer, ExplorerInput&& input) {
    ExplorerOutcome out;
    if (input.rename) out.action = apply_rename(explorer, input.rename->first, input.rename->second);
    // An earlier result is replaced only by an action that exists, so a rename's refusal survives
    // a frame in which the tree reports mere selections.
    if (std::optional<ToolsAction> tree = apply_tree_actions(explorer, input.tree)) out.action = std::move(tree);
    if (input.menu_choice && explorer.menu) {
        MenuOutcome menu = apply_explorer_menu_item(explorer, *input.menu_choice);
        if (menu.reveal) core::open_with_system_opener(*menu.reveal);
        out.copy = std::move(menu.copy);
        if (menu.action) out.action = std::move(menu.action);
    }
    // Done last, so a dismissal in the same frame also disarms a folder the menu choice has just
    // armed.
    if (input.is_menu_dismissed) {
        explorer.menu.reset();
        explorer.delete_armed.reset();
    }
    return out;
}

} // namespace qov::tools

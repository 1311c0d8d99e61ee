// tests/app/tools/explorer_test.cpp
#include "app/src/tools/explorer.hpp"

#include <gtest/gtest.h>

#include "app/src/tools/project_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;

// A trailing slash marks folders, so one string comparison checks name, order and kind.
std::vector<std::string> labels(const std::vector<TreeEntry>& entries) {
    std::vector<std::string> out;
    for (const TreeEntry& e : entries) out.push_back(e.label + (e.is_dir ? "/" : ""));
    return out;
}

// A tree whose listings are all known, as the listing jobs would leave them.
void list_everything(ExplorerState& explorer) {
    // Listing an expanded folder can bring further expanded folders into view, so this repeats
    // until nothing visible is unlisted. The limit of 20 rounds keeps a tree that never settles
    // from hanging the test.
    for (int round = 0; round < 20; ++round) {
        const VisibleTree tree = visible_tree(explorer);
        if (tree.unlisted.empty()) return;
        for (const fs::path& folder : tree.unlisted) explorer.listing_cache[folder] = list_folder(folder);
    }
}

class Explorer : public test::TempDirTest {};

// Folders come first, then files, each group without regard to case: in byte order "B.txt" would
// stand before "a.txt". A link to a folder sorts as a folder, a dangling one as a file.
TEST_F(Explorer, ListingOrderHidesDotNamesAndFollowsLinksForTheirKind) {
    fs::create_directories(temp / "b");
    fs::create_directories(temp / ".git");
    temp.write("B.txt", "");
    temp.write("a.txt", "");
    temp.write("A", "");
    temp.write(".env", "");
    fs::create_directory_symlink(temp / "b", temp / "link_to_dir");
    fs::create_symlink(temp / "gone", temp / "dangling");
    EXPECT_EQ(labels(list_dir_entries(temp.path())),
              (std::vector<std::string>{"b/", "link_to_dir/", "A", "a.txt", "B.txt", "dangling"}));
    // A folder that cannot be listed gives an empty list, not an exception.
    EXPECT_TRUE(list_dir_entries(temp / "missing").empty());
}

// Delete asks nothing of the disk itself: it queues a move to the trash,
// for a folder only at the second click.
TEST_F(Explorer, DeleteQueuesAMoveToTheTrashAFolderAtTheSecondClick) {
    // Neither path used below is ever created, so the test would fail if Delete looked at the
    // disk. The menu entry itself says whether it is a folder.
    ExplorerState explorer;
    explorer.root = temp.path();
    explorer.menu = ExplorerMenu{temp / "folder", true, 0, 0};
    // The first click leaves the menu open, changes its label and queues nothing; the second
    // closes the menu and queues the move.
    EXPECT_FALSE(apply_explorer_menu_item(explorer, ExplorerMenuItem::Delete).close) << "a folder arms first";
    EXPECT_EQ(explorer_menu_label(explorer, ExplorerMenuItem::Delete), "Delete \u2014 click again");
    EXPECT_TRUE(explorer.queued_ops.empty());
    EXPECT_TRUE(apply_explorer_menu_item(explorer, ExplorerMenuItem::Delete).close);
    EXPECT_FALSE(explorer.menu);
    explorer.menu = ExplorerMenu{temp / "file.txt", false, 0, 0};
    (void)apply_explorer_menu_item(explorer, ExplorerMenuItem::Delete);
    // Comparing the whole queue also shows that the arming click added nothing and that operations
    // keep the order of the clicks.
    EXPECT_EQ(explorer.queued_ops, (std::deque<FileOp>{{FileOp::Kind::Trash, temp / "folder", {}, std::nullopt},
                                                       {FileOp::Kind::Trash, temp / "file.txt", {}, std::nullopt}}));
}

// File operations run through the job starter; these run at once.
FileJobStarters inline_file_ops() {
    FileJobStarters jobs;
    jobs.file_op = [](FileOp op) {
        auto [sender, receiver] = platform::make_channel<FileOpResult>();
        // The operation runs and its result is sent before the receiver is handed back, so the
        // caller finds the answer waiting.
        sender.send(run_file_op(op));
        // A structured binding is not moved implicitly on return, so the move has to be written
        // out.
        return std::move(receiver);
    };
    return jobs;
}

// Every queued operation to its end; the Status of the last one that failed.
std::optional<std::string> run_queued(ProjectFiles& files) {
    std::optional<std::string> status;
    const FileJobStarters jobs = inline_file_ops();
    // Both conditions are needed: an operation that has left the queue may still be running with
    // its result not yet collected. A later success does not clear the status of an earlier
    // failure.
    while (!files.explorer.queued_ops.empty() || files.explorer.running_op)
        if (std::optional<ToolsAction> failed = step_file_ops(files, jobs, platform::steady_clock().now()).status)
            status = failed->text;
    return status;
}

TEST_F(Explorer, RenameNeverReplacesNorMovesAndReportsTheSystemsReason) {
    temp.write("a.txt", "a");
    temp.write("b.txt", "b");
    ProjectFiles files;
    ExplorerState& explorer = files.explorer;
    explorer.root = temp.path();
    struct Case {
        const char* name;
        std::string typed;
        std::optional<std::string> status;
        const char* exists;
    };
    // The cases share one folder and run in order. Only the last renames a.txt, so it has to stay
    // last for the others to find that file. An empty status covers both a rename that worked and
    // one with nothing to do.
    const Case kCases[] = {
        {"blank", "   ", std::nullopt, "a.txt"},
        {"same name", " a.txt ", std::nullopt, "a.txt"},
        {"taken", "b.txt", "Could not rename to \u201cb.txt\u201d: File exists", "a.txt"},
        {"into a folder", "x/c.txt", "Could not rename to \u201cx/c.txt\u201d: a name cannot hold \u201c/\u201d", "a.txt"},
        {"up a folder", "../c.txt", "Could not rename to \u201c../c.txt\u201d: a name cannot hold \u201c/\u201d", "a.txt"},
        {"the parent", "..", "Could not rename to \u201c..\u201d: not a name of its own", "a.txt"},
        {"trimmed", "  c.txt ", std::nullopt, "c.txt"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // An entry is put in the cache first, so that finding it empty afterwards proves
        // apply_rename cleared it.
        explorer.listing_cache[temp.path()] = {};
        // In this list a.txt is there at the start of every case; c.txt would serve a case added
        // after the last one.
        const fs::path from = fs::exists(temp / "a.txt") ? temp / "a.txt" : temp / "c.txt";
        explorer.selected = from;
        const std::optional<ToolsAction> refused = apply_rename(explorer, from, c.typed);
        EXPECT_TRUE(explorer.listing_cache.empty()) << "the tree lists again either way";
        const std::optional<std::string> failed = run_queued(files);
        // A rename can fail in two places: refused at once by apply_rename, or later when the
        // queued operation runs. Either message is compared with the expected one.
        EXPECT_EQ(refused ? std::optional(refused->text) : failed, c.status);
        EXPECT_TRUE(fs::exists(temp / c.exists));
    }
    // The content shows that the taken name was not overwritten, since a.txt holds "a".
    EXPECT_EQ(test::read_file(temp / "b.txt"), "b");
    // This is where "../c.txt" would have landed.
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "c.txt"));
    // The selection was on a.txt and has followed the file to its new name.
    EXPECT_EQ(explorer.selected, temp / "c.txt");
}

TEST_F(Explorer, TreeActionsFromClicks) {
    fs::create_directories(temp / "src" / "deep");
    temp.write("src/main.cpp", "");
    ExplorerState explorer;
    explorer.root = temp.path();
    list_everything(explorer);
    // Nothing is expanded yet, so only src is visible and its children are not.
    ASSERT_EQ(visible_tree(explorer).rows.size(), 1u);

    EXPECT_FALSE(apply_tree_actions(explorer, {{TreeAction::Kind::Toggle, temp / "src"}}));
    // Expanding src makes its listing necessary, so the cache has to be filled again before the
    // rows are read.
    list_everything(explorer);
    std::vector<std::string> shown;
    for (const TreeRow& row : shown_rows(explorer)) shown.push_back(row.label + ":" + std::to_string(row.depth));
    EXPECT_EQ(shown, (std::vector<std::string>{"src:0", "deep:1", "main.cpp:1"}));
    EXPECT_EQ(explorer.selected, temp / "src");

    // One batch holds four actions, and only Open yields something for the caller; the rest change
    // the explorer's own state. The drag label is the path relative to the root.
    const std::optional<ToolsAction> opened = apply_tree_actions(
        explorer, {{TreeAction::Kind::Select, temp / "src" / "main.cpp"}, {TreeAction::Kind::Open, temp / "src" / "main.cpp"},
                   {TreeAction::Kind::DragStart, temp / "src" / "main.cpp"},
                   {TreeAction::Kind::ContextMenu, temp / "src", 100, 50, true}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, ToolsAction::Kind::OpenFile);
    EXPECT_EQ(opened->line, 1u);
    EXPECT_EQ(explorer.drag_label, "src/main.cpp");
    ASSERT_TRUE(explorer.menu);
    EXPECT_EQ(explorer.menu->x, 100);

    const MenuOutcome tab = apply_explorer_menu_item(explorer, ExplorerMenuItem::OpenInNewTab);
    EXPECT_EQ(tab.action->kind, ToolsAction::Kind::OpenInNewTab);
    EXPECT_EQ(tab.action->text, (temp / "src").string());
    // The menu is set again before each item, because applying one can clear it, as Delete does.
    explorer.menu = ExplorerMenu{temp / "src" / "main.cpp", false, 0, 0};
    EXPECT_EQ(apply_explorer_menu_item(explorer, ExplorerMenuItem::RevealInFiles).reveal, (temp / "src").string())
        << "a file reveals its folder";
    // A path outside the root has no relative form here, so the full path is copied.
    explorer.menu = ExplorerMenu{"/elsewhere/x.txt", false, 0, 0};
    EXPECT_EQ(apply_explorer_menu_item(explorer, ExplorerMenuItem::CopyRelativePath).copy, "/elsewhere/x.txt");
    explorer.menu = ExplorerMenu{temp / "src" / "main.cpp", false, 0, 0};
    EXPECT_EQ(apply_explorer_menu_item(explorer, ExplorerMenuItem::AttachContext).action->text, "src/main.cpp");
    // Rename changes nothing on disk yet; it only fills the edit field with the current name and
    // asks for focus.
    explorer.menu = ExplorerMenu{temp / "src" / "main.cpp", false, 0, 0};
    (void)apply_explorer_menu_item(explorer, ExplorerMenuItem::Rename);
    EXPECT_EQ(explorer.rename_target, temp / "src" / "main.cpp");
    EXPECT_EQ(explorer.rename_text, "main.cpp");
    EXPECT_TRUE(explorer.rename_focus);
}

TEST_F(Explorer, ALinkBackToAnAncestorIsNotEnteredAgain) {
    fs::create_directories(temp / "a");
    fs::create_directory_symlink(temp.path(), temp / "a" / "up");
    ExplorerState explorer;
    explorer.root = temp.path();
    // All three paths are marked expanded, so only the check for ancestors stops the walk. Without
    // it the rows would be a, up, a, up, because the link shows the root's content again.
    explorer.expanded = {temp / "a", temp / "a" / "up", temp / "a" / "up" / "a"};
    list_everything(explorer);
    std::vector<std::string> shown;
    for (const TreeRow& row : visible_tree(explorer).rows) shown.push_back(row.label);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "up"})) << "up leads back to the root, already on the path";
}

} // namespace
} // namespace qov::tools

// tests/app/block_view/menus_test.cpp
#include "app/src/block_view/menus.hpp"

#include <gtest/gtest.h>

#include "app/src/app/pane_tree.hpp"
#include "app/src/pane/run_command.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::block_view {
namespace {

using Kind = BlockAction::Kind;

// A pane that ran one real command with coloured output in a folder under HOME.
class BlockMenus : public test::TempDirTest {
protected:
    // Each test starts from one finished block. HOME is set before the command is submitted,
    // because the block records its folder in the "~" form. A failed ASSERT here also keeps the
    // test body from running, so block() is not called on an empty list.
    void SetUp() override {
        std::filesystem::create_directories(temp / "proj");
        env.set("HOME", temp.path().string());
        pane = app::new_pane(3);
        pane.cwd = temp / "proj";
        // The doubled backslashes leave "\033" in the command for the shell's printf to turn into
        // an escape. The block's command text therefore holds no escape byte, while its output is
        // truly coloured.
        pane::submit_prompt_command(pane, "printf '\\033[31mred\\033[0m\\nplain\\n'", ctx);
        // Submitting only starts the command. The pane has to be pumped until it is idle before
        // the block has its full output.
        ASSERT_TRUE(test::pump_until_idle(pane, ctx));
        ASSERT_EQ(pane.blocks.size(), 1u);
    }
    const shell::Block& block() const { return pane.blocks.front(); }
    // Choosing an entry only builds a result, either clipboard text or an action, and leaves the
    // pane as it was. The change happens in apply(), so a test can check the two halves
    // separately.
    BlockMenuChoice choose(BlockMenuEntry entry) const { return choose_block_menu_entry(block(), entry); }
    void apply(const BlockAction& action) { apply_block_action(pane, filters, action, save, now); }

    test::ScopedEnv env;
    pane::FrameContext ctx;
    pane::Pane pane;
    block_filter::BlockFilters filters;
    // The saver below adds a command here only when it succeeds, so the size of this list counts
    // completed saves.
    std::vector<std::string> saved;
    std::optional<std::string> save_failure;
    // Stands in for writing to disk. Setting save_failure makes each later call return that text
    // as an I/O error, before anything is recorded.
    WorkflowSaver save = [this](std::string_view command) -> Result<void> {
        if (save_failure) return fail(ErrorKind::Io, *save_failure);
        saved.emplace_back(command);
        return {};
    };
    // Read once per test, so every action a test applies carries the same time.
    platform::SteadyTime now = platform::steady_clock().now();
};

TEST_F(BlockMenus, CopyEntriesGiveClipboardTexts) {
    // The block stores the short form, yet the copy entry below expects the full path, so the
    // choice has to expand "~" against the HOME set in SetUp.
    ASSERT_EQ(block().cwd, "~/proj");
    const std::string command = "printf '\\033[31mred\\033[0m\\nplain\\n'";
    // Copy is the command, a newline and then the output. In each text that includes output, "red"
    // stands without its colour codes.
    const std::pair<BlockMenuEntry, std::string> cases[] = {
        {BlockMenuEntry::Copy, command + "\nred\nplain\n"},
        {BlockMenuEntry::CopyCommand, command},
        {BlockMenuEntry::CopyOutput, "red\nplain\n"},
        {BlockMenuEntry::CopyWorkingDirectory, (temp / "proj").string()},
    };
    for (const auto& [entry, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(choose(entry), BlockMenuChoice(ClipboardText{text}));
    }
}

TEST_F(BlockMenus, RowsAndTheActionsTheyAskFor) {
    const std::vector<BlockMenuRow> rows = block_context_menu_rows(false);
    // The count is fixed first, so a row added or lost is reported plainly before the long text
    // comparison.
    ASSERT_EQ(rows.size(), 11u);
    std::string labels;
    // Folds the rows into one string, with "| " before a row that opens a new group and the
    // shortcut in brackets. Order, grouping, labels and shortcuts are then compared in one go, and
    // a row without a shortcut reads "[]".
    for (const BlockMenuRow& row : rows) labels += (row.separator_before ? "| " : "") + std::string(row.label) + " [" + row.shortcut + "] ";
    EXPECT_EQ(labels,
              "Copy [Ctrl+C] Copy command [Ctrl+Shift+C] Copy output [Ctrl+Shift+Alt+C] Copy working directory [] "
              "| Rerun [] Save as workflow [] Attach as agent context [] | Toggle block filter [] Toggle bookmark [Ctrl+B] "
              "| Split pane right [Ctrl+D] Split pane down [Ctrl+Shift+D] ");
    // Counting from zero, row 8 is "Toggle bookmark". Passing true replaces its Ctrl+B hint with a
    // tick.
    EXPECT_EQ(block_context_menu_rows(true)[8].shortcut, "✓");

    const std::uint64_t id = block().id;
    // Actions that work on text carry a copy of it, while the filter and bookmark toggles carry
    // the block's id. The comparison covers the whole action, so a field filled in by mistake
    // fails as well.
    EXPECT_EQ(choose(BlockMenuEntry::Rerun), BlockMenuChoice(BlockAction{.kind = Kind::Rerun, .text = block().command}));
    EXPECT_EQ(choose(BlockMenuEntry::SaveAsWorkflow), BlockMenuChoice(BlockAction{.kind = Kind::SaveAsWorkflow, .text = block().command}));
    EXPECT_EQ(choose(BlockMenuEntry::AttachContext),
              BlockMenuChoice(BlockAction{.kind = Kind::AttachContext, .text = block_copy_text(block())}));
    EXPECT_EQ(choose(BlockMenuEntry::ToggleFilter), BlockMenuChoice(BlockAction{.kind = Kind::ToggleFilter, .block_id = id}));
    EXPECT_EQ(choose(BlockMenuEntry::ToggleBookmark), BlockMenuChoice(BlockAction{.kind = Kind::ToggleBookmark, .block_id = id}));
    EXPECT_EQ(choose(BlockMenuEntry::SplitDown), BlockMenuChoice(BlockAction{.kind = Kind::SplitPane, .split = pane::SplitDir::Down}));
}

TEST_F(BlockMenus, SelectionBookmarkFilterAndSplit) {
    const std::uint64_t id = block().id;
    apply({.kind = Kind::Select, .block_id = id});
    EXPECT_EQ(pane.selected_block, id);
    apply({.kind = Kind::Deselect});
    EXPECT_FALSE(pane.selected_block);

    apply({.kind = Kind::ToggleBookmark, .block_id = id});
    EXPECT_TRUE(pane.bookmarks.contains(id));
    // The same action both adds and removes, so whoever sends it need not know the current state.
    apply({.kind = Kind::ToggleBookmark, .block_id = id});
    EXPECT_FALSE(pane.bookmarks.contains(id));

    apply({.kind = Kind::ToggleFilter, .block_id = id});
    ASSERT_TRUE(filters.contains(id));
    EXPECT_EQ(filters[id], (block_filter::BlockFilter{.focus_requested = true})) << "starts empty, ready to type";
    // Stands for a frame in which the query field is still open: passing true stores the edited
    // filter. Passing false, as further down, drops the entry altogether.
    keep_block_filter(filters, id, true, block_filter::BlockFilter{.query = "red", .regex = true});
    EXPECT_EQ(filters[id].query, "red");
    // Switching the filter off removes its entry and does not merely hide it, which is why the
    // next toggle starts with an empty query.
    apply({.kind = Kind::ToggleFilter, .block_id = id});
    EXPECT_FALSE(filters.contains(id));
    apply({.kind = Kind::ToggleFilter, .block_id = id});
    EXPECT_EQ(filters[id].query, "") << "switched on again, the old query is gone";
    keep_block_filter(filters, id, false, filters[id]);  // Escape in the query field
    EXPECT_FALSE(filters.contains(id));

    // The pane only notes the wanted direction. The split itself is not carried out by this call.
    apply({.kind = Kind::SplitPane, .split = pane::SplitDir::Down});
    EXPECT_EQ(pane.split_request, pane::SplitDir::Down);
}

TEST_F(BlockMenus, AttachAppendsToThePrompt) {
    // std::get throws if the choice turned out to be clipboard text, so a wrong kind of result
    // fails the test at this point.
    const auto attach = std::get<BlockAction>(choose(BlockMenuEntry::AttachContext));
    // Focus is taken away first, so the later check proves that attaching gives it back.
    pane.focus_prompt = false;
    pane.prompt = "explain";
    apply(attach);
    // The existing "explain" is kept and a single space joins it to the block's command and
    // output.
    EXPECT_EQ(pane.prompt, "explain " + block().command + "\nred\nplain\n");
    EXPECT_TRUE(pane.focus_prompt);
    pane.prompt.clear();
    apply(attach);
    EXPECT_EQ(pane.prompt, attach.text) << "no space before an empty prompt";
}

TEST_F(BlockMenus, RerunRunsNextFrameOrWaitsInThePromptWhileBusy) {
    const auto rerun = std::get<BlockAction>(choose(BlockMenuEntry::Rerun));
    // With no command running, the text goes to pending_command and the prompt stays untouched.
    apply(rerun);
    EXPECT_EQ(pane.pending_command, block().command);
    EXPECT_EQ(pane.prompt, "");

    // Cleared by hand, since no frame runs here to take it. Otherwise the check for the busy pane
    // would see the value left by the first rerun.
    pane.pending_command.reset();
    // A real process that sleeps for 30 seconds keeps the session alive well beyond the checks.
    // Moving it into the pane is what makes the pane busy.
    auto running = shell::spawn_pty_command("sleep 30", temp.path().string(), {.cols = 80, .rows = 24});
    ASSERT_TRUE(running);
    pane.session = std::move(*running);
    pane.focus_prompt = false;
    apply(rerun);
    EXPECT_FALSE(pane.pending_command) << "a pane runs one command at a time";
    EXPECT_EQ(pane.prompt, block().command);
    EXPECT_TRUE(pane.focus_prompt);
}

TEST_F(BlockMenus, SavingAWorkflowReportsHowItWent) {
    const auto save_action = std::get<BlockAction>(choose(BlockMenuEntry::SaveAsWorkflow));
    apply(save_action);
    EXPECT_EQ(saved, std::vector<std::string>{block().command});
    ASSERT_TRUE(pane.notice);
    EXPECT_EQ(pane.notice->first, "Saved to Qov Drive workflows");

    save_failure = "disk full";
    // On failure the notice is replaced by one that ends with the saver's own error text. The list
    // of saved commands stays at one, the entry from the first save.
    apply(save_action);
    EXPECT_EQ(pane.notice->first, "Couldn't save workflow — disk full");
    EXPECT_EQ(saved.size(), 1u);
}

} // namespace
} // namespace qov::block_view

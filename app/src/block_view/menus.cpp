// app/src/block_view/menus.cpp
#include "app/src/block_view/menus.hpp"

#include "app/src/block_view/links.hpp"
#include "app/src/core/key_names.hpp"
#include "shell/src/ansi.hpp"

namespace qov::block_view {

namespace {

// Turns a choice in a block's context menu into either clipboard text or an action value, and
// carries such an action out on the pane. Rows are built first, the entry picked goes through
// choose_block_menu_entry, and a resulting BlockAction is handed to apply_block_action, the one
// place here that changes pane state. Filter state lives in a map keyed by block id, shared
// between the toggle action and keep_block_filter, which writes a card's working copy back.
struct KeyMods {
    bool ctrl = false, shift = false, alt = false;
};
std::string shortcut_label(KeyMods mods, char key) {
    // The length is given explicitly because a lone char has no terminating null. The view points
    // at this function's own parameter, so it is valid only until the call returns.
    return core::modifier_prefix(mods.ctrl, mods.shift, mods.alt, std::string_view(&key, 1));
}

} // namespace

std::vector<BlockMenuRow> block_context_menu_rows(bool bookmarked) {
    using E = BlockMenuEntry;
    // The trailing `true` on Rerun, ToggleFilter and SplitRight puts separators above them, giving
    // four groups. A bookmarked block shows the check mark in place of the Ctrl+B hint, since both
    // use the shortcut column.
    return {
        {E::Copy, "Copy", shortcut_label({.ctrl = true}, 'C')},
        {E::CopyCommand, "Copy command", shortcut_label({.ctrl = true, .shift = true}, 'C')},
        {E::CopyOutput, "Copy output", shortcut_label({.ctrl = true, .shift = true, .alt = true}, 'C')},
        {E::CopyWorkingDirectory, "Copy working directory", ""},
        {E::Rerun, "Rerun", "", true},
        {E::SaveAsWorkflow, "Save as workflow", ""},
        {E::AttachContext, "Attach as agent context", ""},
        {E::ToggleFilter, "Toggle block filter", "", true},
        {E::ToggleBookmark, "Toggle bookmark", bookmarked ? "✓" : shortcut_label({.ctrl = true}, 'B')},
        {E::SplitRight, "Split pane right", shortcut_label({.ctrl = true}, 'D'), true},
        {E::SplitDown, "Split pane down", shortcut_label({.ctrl = true, .shift = true}, 'D')},
    };
}

std::string block_plain_output(const shell::Block& block) { return shell::block_plain_text(block); }

std::string block_copy_text(const shell::Block& block) { return block.command + "\n" + block_plain_output(block); }

BlockMenuChoice choose_block_menu_entry(const shell::Block& block, BlockMenuEntry entry) {
    using Kind = BlockAction::Kind;
    switch (entry) {
    case BlockMenuEntry::Copy: return ClipboardText{block_copy_text(block)};
    case BlockMenuEntry::CopyCommand: return ClipboardText{block.command};
    case BlockMenuEntry::CopyOutput: return ClipboardText{block_plain_output(block)};
    // expand_home gives none for a "~" path when the home folder is unknown; the stored form is
    // then copied as it is, so "~/src" stays "~/src".
    case BlockMenuEntry::CopyWorkingDirectory: return ClipboardText{expand_home(block.cwd).value_or(block.cwd)};
    case BlockMenuEntry::Rerun: return BlockAction{.kind = Kind::Rerun, .text = block.command};
    case BlockMenuEntry::SaveAsWorkflow: return BlockAction{.kind = Kind::SaveAsWorkflow, .text = block.command};
    case BlockMenuEntry::AttachContext: return BlockAction{.kind = Kind::AttachContext, .text = block_copy_text(block)};
    case BlockMenuEntry::ToggleFilter: return BlockAction{.kind = Kind::ToggleFilter, .block_id = block.id};
    case BlockMenuEntry::ToggleBookmark: return BlockAction{.kind = Kind::ToggleBookmark, .block_id = block.id};
    case BlockMenuEntry::SplitRight: return BlockAction{.kind = Kind::SplitPane, .split = pane::SplitDir::Right};
    case BlockMenuEntry::SplitDown: return BlockAction{.kind = Kind::SplitPane, .split = pane::SplitDir::Down};
    }
    // Reached only by a value outside the enumerators; it yields an empty clipboard text.
    return ClipboardText{};
}

std::string workflow_failed_notice(std::string_view reason) {
    return "Couldn't save workflow — " + std::string(reason);
}

// `save_workflow` is called only for SaveAsWorkflow and must then hold a callable, as an empty
// std::function throws. `now` is used only to stamp the notice.
void apply_block_action(pane::Pane& pane, block_filter::BlockFilters& filters, const BlockAction& action,
                        const WorkflowSaver& save_workflow, platform::SteadyTime now) {
    using Kind = BlockAction::Kind;
    switch (action.kind) {
    case Kind::Select: pane.selected_block = action.block_id; break;
    case Kind::Deselect: pane.selected_block.reset(); break;
    case Kind::ToggleBookmark:
        // erase returns how many entries it removed, so zero means the block was not bookmarked
        // and is added. The filter toggle below works the same way.
        if (!pane.bookmarks.erase(action.block_id)) pane.bookmarks.insert(action.block_id);
        break;
    case Kind::ToggleFilter:
        if (!filters.erase(action.block_id)) filters[action.block_id] = block_filter::BlockFilter{.focus_requested = true};
        break;
    case Kind::SaveAsWorkflow: {
        const Result<void> saved = save_workflow(action.text);
        pane.notice = pane::Notice{saved ? std::string(kWorkflowSavedNotice) : workflow_failed_notice(saved.error().detail),
                                  now};
        break;
    }
    case Kind::AttachContext:
        // The text is appended to what the user has typed, with one space between unless the
        // prompt is empty or already ends in one. The empty test must come first, because back()
        // on an empty string is undefined.
        if (!pane.prompt.empty() && pane.prompt.back() != ' ') pane.prompt += ' ';
        pane.prompt += action.text;
        pane.focus_prompt = true;
        break;
    case Kind::SplitPane: pane.split_request = action.split; break;
    case Kind::Rerun:
        // While a session or interactive program is present, the command replaces the prompt's
        // text and waits there for the user; otherwise it is left in pending_command.
        if (pane.session || pane.interactive) {
            pane.prompt = action.text;
            pane.focus_prompt = true;
        } else {
            pane.pending_command = action.text;
        }
        break;
    }
}

void keep_block_filter(block_filter::BlockFilters& filters, std::uint64_t block_id, bool filter_on, const block_filter::BlockFilter& working) {
    if (filter_on) {
        // Replaces the whole entry, creating it if absent, so changes made to the working copy
        // carry over.
        filters[block_id] = working;
    } else {
        filters.erase(block_id);
    }
}

} // namespace qov::block_view

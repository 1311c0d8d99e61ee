// app/src/block_view/menus.hpp
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/pane/pane.hpp"
#include "app/src/block_filter/filter.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/result.hpp"
#include "shell/src/block.hpp"

namespace qov::block_view {

// What a block card and its menus ask of the pane, as values, and how the
// pane carries them out. The views draw the rows given here and hand back
// the entry chosen; everything runs on the UI thread.

// What a card asks of its list this frame; at most one per card.
struct BlockAction {
    enum class Kind : std::uint8_t { Select, Deselect, ToggleBookmark, ToggleFilter, SaveAsWorkflow, AttachContext, SplitPane, Rerun };
    Kind kind = Kind::Select;
    std::uint64_t block_id = 0;                  // Select, ToggleBookmark, ToggleFilter
    std::string text{};                          // SaveAsWorkflow, Rerun: the command; AttachContext: the attach text
    pane::SplitDir split = pane::SplitDir::Right;  // SplitPane
    friend bool operator==(const BlockAction&, const BlockAction&) = default;
};

// The right-click menu's entries, top to bottom.
enum class BlockMenuEntry : std::uint8_t {
    Copy, CopyCommand, CopyOutput, CopyWorkingDirectory,
    Rerun, SaveAsWorkflow, AttachContext,
    ToggleFilter, ToggleBookmark,
    SplitRight, SplitDown,
};

struct BlockMenuRow {
    BlockMenuEntry entry;
    std::string_view label;
    std::string shortcut;           // right-aligned; may be empty
    bool separator_before = false;  // a separator is drawn above this row
};

// The rows of the context menu; "Toggle bookmark" shows "✓" when bookmarked.
std::vector<BlockMenuRow> block_context_menu_rows(bool bookmarked);

// The small buttons of a selected card, rightmost first.
struct BlockActionButton {
    std::string_view glyph;
    std::string_view tooltip;  // empty: none
    std::optional<BlockMenuEntry> entry;  // what a click chooses; none for the menu and filter buttons
};
inline constexpr std::array<BlockActionButton, 4> kBlockActionButtons{{
    {"⋮", "", std::nullopt},
    {"🔽", "Filter block output", std::nullopt},
    {"💾", "Save as workflow", BlockMenuEntry::SaveAsWorkflow},
    {"📎", "Attach as agent context", BlockMenuEntry::AttachContext},
}};

// The command, a line feed, then the output without escape sequences: what
// "Copy" copies and "Attach as agent context" attaches.
std::string block_copy_text(const shell::Block& block);
std::string block_plain_output(const shell::Block& block);

// A copy entry's text for the clipboard (the working directory in full, not
// in its "~" form) (the menu is then done), or the action
// any other entry asks for.
struct ClipboardText {
    std::string text;
    friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};
using BlockMenuChoice = std::variant<ClipboardText, BlockAction>;
BlockMenuChoice choose_block_menu_entry(const shell::Block& block, BlockMenuEntry entry);

// Saves a command as a Drive workflow; a failure's detail is shown to the user.
using WorkflowSaver = std::function<Result<void>(std::string_view command)>;

inline constexpr std::string_view kWorkflowSavedNotice = "Saved to Qov Drive workflows";
// "Couldn't save workflow — {reason}"
std::string workflow_failed_notice(std::string_view reason);

// Carries out one card's action on its pane. A filter switched on starts
// empty and asks for keyboard focus, so the user can type at once. Rerun
// runs the command on the pane's next frame, or puts it in the prompt while
// another command runs there.
void apply_block_action(pane::Pane& pane, block_filter::BlockFilters& filters, const BlockAction& action,
                        const WorkflowSaver& save_workflow, platform::SteadyTime now);

// After a card is drawn: keeps the card's working filter while its filter is
// on, and drops the block's entry once the card switched it off.
void keep_block_filter(block_filter::BlockFilters& filters, std::uint64_t block_id, bool filter_on, const block_filter::BlockFilter& working);

} // namespace qov::block_view

// app/src/pane/view/block_menu.hpp
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/block_view/menus.hpp"
#include "shell/src/block.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The right-click menu of a block card and the small buttons of a selected
// card. Copy entries copy at once; other entries give an action for the list.

// What a menu did this frame: nothing, a copy (done), or an action.
struct BlockMenuResult {
    bool handled = false;
    std::optional<block_view::BlockAction> action;
    bool is_done() const { return handled || action.has_value(); }
};

// One row of the full width, 22 points tall, with the label on the left
// and the shortcut on the right; true when chosen.
bool block_menu_item(ui::Frame& f, std::string_view label, std::string_view shortcut);

// The text selected with the mouse in the pane's output (empty: none),
// asked for only when "Copy" is chosen.
using SelectedText = std::function<std::string()>;

// The menu's rows. With text selected in the output, "Copy" copies that.
BlockMenuResult block_context_menu(ui::Frame& f, const shell::Block& block, bool bookmarked,
                                   const SelectedText& selected_text);

// How wide the four buttons are together.
float block_action_buttons_width(ui::Frame& f);

// The four buttons of a selected card, laid from `right` leftwards on the
// row at the cursor's height. May flip `filter_on` and set `slot`.
void block_action_menu(ui::Frame& f, const shell::Block& block, bool bookmarked, float right,
                       std::optional<block_view::BlockAction>& slot, bool& filter_on, ImU32 accent,
                       const SelectedText& selected_text);

} // namespace qov::pane::view

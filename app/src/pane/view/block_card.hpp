// app/src/pane/view/block_card.hpp
#pragma once
#include <cstddef>
#include <vector>

#include "app/src/block_view/menus.hpp"
#include "app/src/pane/pane.hpp"
#include "shell/src/block.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// One block as a plain card: its status, command and output, without the
// list's controls (the blocks above a full-screen program).
void draw_block(ui::Frame& f, const shell::Block& block);

// The pane's blocks as cards on a virtual list, oldest first: a click
// selects a card, a right-click opens its menu, a selected card shows its
// action buttons, a filtered card its filter bar; output can be selected
// with the mouse and copied with Ctrl+Shift+C, and paths and web addresses
// open with Ctrl+click. Only the cards and rows in view are drawn. A new
// block brings the list to its end, which it follows until the user scrolls
// up. After the blocks, on the same scroll, come the cards of the
// conversations put away in the pane; a click on one asks the pane to open
// it. Gives the cards' actions, in list order, for the caller to apply; keeps
// each card's filter as its filter bar left it.
std::vector<block_view::BlockAction> draw_block_list(ui::Frame& f, Pane& pane);

// The columns the list wraps output at for the width it is given: also what
// a plain command's pseudo-terminal is told, so the two always agree.
std::size_t block_output_columns(ui::Frame& f, float list_area_width);

} // namespace qov::pane::view

// app/src/app/frame/block_card.hpp
#pragma once
#include "app/src/app/pane.hpp"
#include "shell/src/block.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// One block: its command, status and output in its colours.
void draw_block(ui::Frame& f, const shell::Block& block);

// The pane's blocks on a virtual list: only those in view are drawn, and a
// new block brings the list to its end.
void draw_block_list(ui::Frame& f, const Pane& pane);

} // namespace qov::app

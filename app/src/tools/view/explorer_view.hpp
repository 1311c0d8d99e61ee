// app/src/tools/view/explorer_view.hpp
#pragma once
#include <optional>

#include "app/src/tools/explorer.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// The explorer tab in `body`: the root's header row and the tree, only
// its visible rows laid out, then the context menu of a row, and along the
// bottom the running file operation or the last one's notice with its Undo.
// Clicks, drags, a committed rename and the menu's choice are returned for
// tools::apply_explorer_input.
tools::ExplorerInput draw_explorer_tab(ui::Frame& f, tools::ExplorerState& explorer, const ui::Rect& body);

} // namespace qov::tools::view

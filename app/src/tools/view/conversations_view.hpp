// app/src/tools/view/conversations_view.hpp
#pragma once
#include <optional>
#include <string>

#include "app/src/tools/tools_action.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// The conversations tab in `body`: "Search", "New conversation", and the
// 50 newest saved conversations whose title holds the search text, each
// opening in place or, with its "Split" button, beside the focused pane.
std::optional<tools::ToolsAction> draw_conversations_tab(ui::Frame& f, std::string& search, bool& focus_search,
                                                         const ui::Rect& body);

} // namespace qov::tools::view

// app/src/tools/view/search_view.hpp
#pragma once
#include <optional>

#include "app/src/tools/project_files.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// The search tab in `body`: the "Search in files" box with its "Aa" and
// ".*" switches, the debounced search, and the hits grouped by file with
// the query highlighted (only the rows in view are laid out). A clicked hit
// opens its file.
std::optional<tools::ToolsAction> draw_search_tab(ui::Frame& f, tools::ProjectFiles& files,
                                                  const ui::Rect& body,
                                                  bool& focus_search, platform::SteadyTime now);

} // namespace qov::tools::view

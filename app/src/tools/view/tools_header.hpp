// app/src/tools/view/tools_header.hpp
#pragma once

#include "app/src/tools/panel_state.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

inline constexpr float kToolsHeaderHeight = 36;

// The tools panel's top 36 points: one icon per tab (a click on another tab
// selects it, hands the keyboard to its search box and remembers it) and
// the close button, which hides the panel without changing the settings.
void draw_tools_header(ui::Frame& f, tools::ToolsPanel& panel, const ui::Rect& tools);

} // namespace qov::tools::view

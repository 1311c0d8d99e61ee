// app/src/tools/view/tools_column.hpp
#pragma once
#include <optional>

#include "app/src/tools/panel_state.hpp"
#include "app/src/tools/drive_panel.hpp"
#include "app/src/tools/explorer.hpp"
#include "platform/src/clock.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// The body of the tools panel's selected tab below its tab row, and the
// Drive editor's column beside it (none when the window leaves no room);
// while a path is dragged out of the explorer, its label follows the
// pointer. What either asked for, for the caller to carry out after both
// are drawn: the tab's action, and the editor's requests when it was drawn.
struct ToolsColumnResult {
    std::optional<tools::ToolsAction> action;
    std::optional<tools::ExplorerInput> explorer;  // when the explorer tab was drawn
    std::optional<tools::DriveEditorRequests> drive_editor;
};
ToolsColumnResult draw_tools_column(ui::Frame& f, tools::ToolsPanel& panel, const ui::Rect& tools,
                                    const std::optional<ui::Rect>& editor, platform::SteadyTime now);

} // namespace qov::tools::view

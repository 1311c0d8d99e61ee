// app/src/tools/view/drive_view.hpp
#pragma once
#include <optional>

#include "app/src/tools/drive_panel.hpp"
#include "platform/src/clock.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// The Drive tab of the tools panel: its title line, search box, "+" menu,
// the rows of the Personal folder and the workflow card. Clicks are applied
// after the rows are drawn.
std::optional<tools::ToolsAction> draw_drive_tab(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body,
                                                 platform::SteadyTime now);

// The open Drive object, in the column beside the tools panel. Gives what
// its buttons asked, for `apply_drive_editor_requests` once it is drawn.
tools::DriveEditorRequests draw_drive_editor(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& rect,
                                             platform::SteadyTime now);

} // namespace qov::tools::view

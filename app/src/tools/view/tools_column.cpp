// app/src/tools/view/tools_column.cpp
#include "app/src/tools/view/tools_column.hpp"

#include "app/src/tools/view/conversations_view.hpp"
#include "app/src/tools/view/drive_view.hpp"
#include "app/src/tools/view/explorer_view.hpp"
#include "app/src/tools/view/memory_view.hpp"
#include "app/src/tools/view/search_view.hpp"
#include "app/src/widgets/widgets.hpp"
#include "imgui.h"

namespace qov::tools::view {
namespace {

// The tab row takes the top of the column.
constexpr float kBodyTop = 38;

} // namespace

// Draws up to three things in order: the selected tab, the Drive editor's column and the label of
// a dragged path. The requests they return are only collected in locals and handed back, so
// nothing here carries them out halfway through the frame.
ToolsColumnResult draw_tools_column(ui::Frame& f, tools::ToolsPanel& panel, const ui::Rect& tools,
                                    const std::optional<ui::Rect>& editor, platform::SteadyTime now) {
    tools::DrivePanel& drive = panel.drive;
    std::optional<tools::ToolsAction> action;
    std::optional<tools::DriveEditorRequests> asked;
    std::optional<tools::ExplorerInput> explorer_input;
    const ui::Rect body{ImVec2(tools.min.x, tools.min.y + kBodyTop), ImVec2(tools.max.x - 1, tools.max.y)};
    // A column of 38 points or less leaves no body. The tab is then skipped, and `action` and
    // `explorer_input` stay empty.
    if (body.height() > 0) {
        // The tab's number on the ID stack keeps widgets of the same name in different tabs apart.
        ImGui::PushID(static_cast<int>(panel.view));
        switch (panel.view) {
        case tools::ToolsView::Drive: action = draw_drive_tab(f, drive, body, now); break;
        case tools::ToolsView::Explorer: explorer_input = draw_explorer_tab(f, panel.files.explorer, body); break;
        case tools::ToolsView::Search:
            action = draw_search_tab(f, panel.files, body, panel.focus_search, now);
            break;
        case tools::ToolsView::Memory: draw_memory_tab(f, panel.memory, body, panel.focus_search, now); break;
        case tools::ToolsView::Conversations:
            action = draw_conversations_tab(f, panel.conversation_search, panel.focus_search, body);
            break;
        }
        ImGui::PopID();
    }
    // This does not depend on the selected tab: an open editor stays beside the others too,
    // provided the caller gave it a rectangle.
    if (tools::editor_open(drive.editor) && editor) {
        ImGui::PushID("drive_editor_column");
        asked = draw_drive_editor(f, drive, *editor, now);
        ImGui::PopID();
    }
    const tools::ExplorerState& explorer = panel.files.explorer;
    if (explorer.drag_path) {
        // `filename()` is empty for a path such as "/", so the explorer's own label is shown
        // instead.
        const std::string name = explorer.drag_path->filename().string();
        widgets::show_drag_label(f, name.empty() ? explorer.drag_label : name);
    }
    return {std::move(action), std::move(explorer_input), asked};
}

} // namespace qov::tools::view

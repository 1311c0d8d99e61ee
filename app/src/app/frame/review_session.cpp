// app/src/app/frame/review_session.cpp
#include "app/src/app/frame/review_session.hpp"

#include <optional>
#include <string>

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/widgets/widgets.hpp"
#include "imgui.h"

namespace qov::app {

// Moves what the review page left in the workspace on to tabs and panes: a dragged path is
// followed until the button is released, then dropped or made into a tab, and a waiting message
// goes to the focused pane.
void carry_dragged_review_file(ui::Frame& f, Workspace& ws, const ui::Rect& review_rect) {
    if (!ws.review || !ws.review->dragged_path) return;
    widgets::show_drag_label(f, *ws.review->dragged_path);
    f.set_cursor(ui::CursorIcon::Grabbing);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    const ImVec2 at = ImGui::GetIO().MousePos;
    if (review_rect.contains(at)) {
        ws.review->dragged_path.reset();
        return;
    }
    if (std::optional<std::string> path = review::take_dragged_review_file(*ws.review)) {
        new_terminal_tab(ws);
        // Relies on new_terminal_tab having made the new tab the active one.
        ws.tabs[ws.active_tab].title = *path;
    }
}

void hand_review_message_to_pane(Workspace& ws) {
    if (!ws.review || !ws.review->agent_message) return;
    std::string message = std::move(*ws.review->agent_message);
    // Cleared before the pane lookup, so without a pane the message is dropped and not tried
    // again.
    ws.review->agent_message.reset();
    pane::Pane* pane = ws.tabs.empty() ? nullptr : find_pane(ws.tabs[ws.active_tab].root, ws.tabs[ws.active_tab].focused_pane);
    if (!pane) {
        ws.status = "No pane to send review comments to";
        return;
    }
    qov::pane::send_to_pane(*pane, message);
    ws.review->comments.clear();
}

} // namespace qov::app

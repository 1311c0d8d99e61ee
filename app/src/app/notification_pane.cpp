// app/src/app/notification_pane.cpp
#include "app/src/app/notification_pane.hpp"

#include "app/src/app/tab_ops.hpp"

namespace qov::app {

// Looks through all tabs for the pane, and changes the active tab and the agent's view only once
// it is found.
void show_notification_pane(Workspace& ws, std::uint64_t pane_id) {
    std::size_t tab = 0;
    pane::Pane* pane = find_pane_anywhere(ws, pane_id, &tab);
    if (!pane) return;
    ws.active_tab = tab;
    if (pane->agent) pane->agent->background_view = false;
}

} // namespace qov::app

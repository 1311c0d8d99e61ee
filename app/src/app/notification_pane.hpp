// app/src/app/notification_pane.hpp
#pragma once
#include <cstdint>

#include "app/src/app/workspace.hpp"

namespace qov::app {

// A notification's "open": the first tab in tab order holding the pane comes
// to the front and the pane's agent leaves the background, so its
// conversation shows. The tab's focused pane stays; a pane that is gone
// changes nothing. UI thread.
void show_notification_pane(Workspace& ws, std::uint64_t pane_id);

} // namespace qov::app

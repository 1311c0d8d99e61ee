// app/src/app/settings_view/inbox_view.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "app/src/core/notifications.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The notifications popup hanging from its title-bar button: 330 points of
// content in a 10-point margin, its top-left at `anchor` (kept 8 points
// inside the window), over a transparent layer that takes every click
// outside it. Rows are newest first; it changes nothing itself.
struct InboxClicks {
    bool dismissed = false;  // a click outside: nothing else of the inbox was drawn
    bool mark_all = false;   // "Mark all as read"
    std::optional<std::uint64_t> pane;  // the pane of the clicked row
};
InboxClicks show_notifications_popup(ui::Frame& f, const core::NotificationCentre& centre, ImVec2 anchor,
                                     std::chrono::steady_clock::time_point now);

} // namespace qov::app

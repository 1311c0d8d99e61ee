// app/src/app/settings_view/permissions_card.hpp
#pragma once
#include "ui/src/ui.hpp"

namespace qov::app {

// The permissions set-up card, centred over a dimmed backdrop: why the agent
// gains from Full Disk Access on macOS, and "Got it". Returns false in the
// frame in which it is dismissed (a click on the backdrop, Escape, or "Got
// it"), true while it stays; the caller records the dismissal. The button
// that opens the macOS settings pane is left out: there is no such pane
// here, and `open` on Linux may be another program (openvt).
bool draw_permissions_setup(ui::Frame& f);

} // namespace qov::app

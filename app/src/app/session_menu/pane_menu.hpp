// app/src/app/session_menu/pane_menu.hpp
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "app/src/app/menu_state.hpp"
#include "app/src/app/tab_colours.hpp"
#include "app/src/app/workspace.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The session menu of a pane, opened from its tab row: rename, close, the
// details card and the tab's colour. UI thread.

struct SessionMenuAction {
    enum class Kind : std::uint8_t { Dismiss, Rename, Close, Details, SetColor };
    Kind kind = Kind::Dismiss;
    std::uint64_t pane_id = 0;
    pane::Rgba colour;  // SetColor
};

// The pane is the only pane of the only tab that is not a background tab:
// closing it starts a fresh session. False when no tab holds it.
bool is_last_session(const Workspace& ws, std::uint64_t pane_id);

// Draws the menu while it is open, over a layer that catches clicks
// outside it; the action chosen this frame, if any.
std::optional<SessionMenuAction> show_session_context_menu(ui::Frame& f, const PaneMenu& menu, bool last_session);

} // namespace qov::app

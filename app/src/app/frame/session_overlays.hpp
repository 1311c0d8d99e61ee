// app/src/app/frame/session_overlays.hpp
#pragma once
#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/session_menu/pane_menu.hpp"
#include "app/src/app/session_menu/session_refs.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The App's side of the session menus: their fields by reference, and the
// overlays of each frame. UI thread.

// The fields the session menu's logic works on, with the theme in force.
SessionRefs session_refs(App& app);

// While new_session_menu is open: a click outside closes it (and nothing
// else happens); otherwise the menu is drawn and its action carried out,
// which closes it unless the action keeps it open.
void run_new_tab_menu(App& app, ui::Frame& f);

// While config_launch is set: the parameter dialog inside the modal shell;
// confirmed, the tab opens with the values; cancelled, it closes.
void run_config_launch(App& app, ui::Frame& f);

// Closes the pane menu, then carries the action out.
void apply_session_menu_action(App& app, const SessionMenuAction& action);

// The pane menu of one frame: shown while open, its action applied.
void draw_pane_menu(App& app, ui::Frame& f);

} // namespace qov::app

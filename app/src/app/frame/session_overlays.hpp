// app/src/app/frame/session_overlays.hpp
#pragma once
#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/session_menu/session_refs.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The App's side of the session menu: its fields by reference, and the two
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

} // namespace qov::app

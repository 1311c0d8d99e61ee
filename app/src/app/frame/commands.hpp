// app/src/app/frame/commands.hpp
#pragma once
#include <cstdint>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/shortcuts.hpp"

namespace qov::app {

// The window's tab and pane commands over App, UI thread only. Every new
// pane takes the next id; a split that fails still consumes its id.

// Appends a terminal tab with one new pane and makes it active.
void open_terminal_tab(App& app);

// Closes the pane wherever it is. A tab losing its last pane goes away; the
// last tab of the window is replaced by a fresh terminal tab instead, so
// `tabs` is never empty. Unknown ids change nothing.
void close_pane_by_id(App& app, std::uint64_t pane_id);

// Splits the active tab's focused pane; the new pane takes the focus when
// the split succeeded.
void split_focused(App& app, SplitDir dir);

// Next or previous tab over the tabs that are not background tabs (at least
// two of them); from a background tab the first position counts.
void cycle_visible_tabs(App& app, bool forward);

// Carries out one command of the table. Commands whose subsystem is not
// present yet set a status line that says so.
void run_command(App& app, CommandCode code);

// Whether the keys belong to a program running in the pane.
bool pane_is_busy(const Pane& pane);

// Flips the tools panel's stored open flag.
void toggle_tools_panel(App& app);
void toggle_vertical_tabs(App& app);

} // namespace qov::app

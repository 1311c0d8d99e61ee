// app/src/app/frame/commands.hpp
#pragma once
#include <cstdint>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/core/key_names.hpp"
#include "app/src/palette/shortcut_search.hpp"

namespace qov::app {

// The window's commands over App, UI thread only; the tab and pane
// operations themselves are the workspace's (tab_ops.hpp).

// Ctrl+T: the default tab configuration when one is set and loaded, else a
// new terminal tab.
void open_new_tab(App& app);

// Next or previous tab over the tabs that are not background tabs (at least
// two of them); from a background tab the first position counts.
enum class TabStep : bool { Previous, Next };
void cycle_visible_tabs(App& app, TabStep step);

// Carries out one command of the table. Commands whose subsystem is not
// present yet set a status line that says so.
void run_command(App& app, palette::CommandCode code);

// The status line when there is no conversation to continue: how to start
// one, or where the saved ones are.
std::string nothing_to_continue_text();

// Whether the keys belong to a program running in the pane.
bool pane_is_busy(const pane::Pane& pane);

// Whether a command still runs in the pane: a block's, a full-screen
// program's, or one its agent started.
bool pane_runs_command(const pane::Pane& pane);

// Every close of a pane the user asks for (Ctrl+W, a pane's or a tab row's
// ×, the menus, the palette): closes it at once unless a command still runs
// in it; then the close waits for the user's answer (close_confirm).
void request_close_pane(App& app, std::uint64_t pane_id);

// Flips the tools panel's stored open flag.
void toggle_tools_panel(App& app);
// Opens the tools panel on its search tab and stores it.
void open_tools_search(App& app);
// Shows or hides the tab bar and stores it; the bar's search, a rename and
// the session menu end with it.
void toggle_vertical_tabs(App& app);

} // namespace qov::app

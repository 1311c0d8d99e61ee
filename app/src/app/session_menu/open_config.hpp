// app/src/app/session_menu/open_config.hpp
#pragma once
#include <cstdint>
#include <optional>

#include "app/src/app/session_menu/session_refs.hpp"
#include "app/src/tab_configs/layout.hpp"

namespace qov::app {

// Opening a tab configuration. UI thread.

// With parameters: the parameter dialog opens (replacing one that is open)
// and nothing else happens until it is confirmed. Without: the tab opens at
// once. True when a tab opened now.
bool open_tab_config(SessionRefs s, const tab_configs::LoadedTabConfig& config);

// Resolves the layout in the session directory and appends it as the active
// tab: its title (the substituted title, else the name; none when blank),
// its colour (`color` 0–5 of the theme in force), its panes with their
// commands or agents, the focused leaf or else the first. False, opening
// nothing, when the layout resolves to nothing or a branch value is not safe
// for a command (the status line says so then).
bool open_tab_from_config(Workspace& ws, const tab_configs::LoadedTabConfig& config,
                          const tab_configs::ParamValues& values, bool light);

// The pane tree of a layout node, ids from the workspace's counter in
// depth-first order. A terminal leaf runs its command when first drawn; an
// agent or cloud leaf starts an agent with the command as its first prompt.
// A split of n children folds from the right: c1 | (c2 | (… | cn)), each
// split at 0.5. `first` takes the first leaf's id, `focused` the focused
// leaf's.
pane::PaneTree build_pane_tree(Workspace& ws, const tab_configs::LayoutNode& node, std::optional<std::uint64_t>& focused,
                         std::optional<std::uint64_t>& first);

} // namespace qov::app

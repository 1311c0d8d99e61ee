// app/src/app/pane_tree.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/src/pane/pane.hpp"

namespace qov::app {

// Tree operations over one tab's panes, UI thread only. Tree order is
// `first` before `second`, recursively: left to right, top to bottom.

// A pane in the start directory with every creation default, whose agents
// get `agent_services`.
pane::Pane new_pane(std::uint64_t id, agent::session::SessionServicesPtr agent_services = {});

// A pane in `directory` that runs `command` when first drawn; a blank command
// is dropped (a command with blanks around it is kept whole).
pane::Pane make_command_pane(std::uint64_t id, const std::filesystem::path& directory, std::optional<std::string> command,
                             agent::session::SessionServicesPtr agent_services = {});

pane::PaneTree leaf(pane::Pane pane);

// The pane's directory with the home folder shown as "~".
std::string pane_cwd_label(const pane::Pane& pane);

// Replaces the target's leaf by a split (ratio 0.5) of the old pane and a new
// pane `new_id` in the same directory, with the same agent services. False, changing nothing, when absent.
bool split_pane(pane::PaneTree& tree, std::uint64_t target, pane::SplitDir dir, std::uint64_t new_id);

// Removes the pane from a tree of two or more; the sibling subtree takes the
// parent's place. False for a one-pane tree or an absent id.
bool remove_pane(pane::PaneTree& tree, std::uint64_t id);

std::size_t count_panes(const pane::PaneTree& tree);
bool tree_contains_pane(const pane::PaneTree& tree, std::uint64_t id);

// Both give the same pane: locate_pane descends once, find_pane searches depth first.
pane::Pane* locate_pane(pane::PaneTree& tree, std::uint64_t id);
pane::Pane* find_pane(pane::PaneTree& tree, std::uint64_t id);
const pane::Pane* find_pane(const pane::PaneTree& tree, std::uint64_t id);

// Follows `first` from the root.
pane::Pane& first_leaf(pane::PaneTree& tree);

// Calls `visit` for every pane in tree order.
void for_each_pane(pane::PaneTree& tree, const std::function<void(pane::Pane&)>& visit);
void for_each_pane(const pane::PaneTree& tree, const std::function<void(const pane::Pane&)>& visit);

} // namespace qov::app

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

// A pane in the start directory with every creation default.
Pane new_pane(std::uint64_t id);

// A pane in `directory` that runs `command` when first drawn; a blank command
// is dropped (a command with blanks around it is kept whole).
Pane make_command_pane(std::uint64_t id, const std::filesystem::path& directory, std::optional<std::string> command);

PaneTree leaf(Pane pane);

// The pane's directory with the home folder shown as "~".
std::string pane_cwd_label(const Pane& pane);

// Replaces the target's leaf by a split (ratio 0.5) of the old pane and a new
// pane `new_id` in the same directory. False, changing nothing, when absent.
bool split_pane(PaneTree& tree, std::uint64_t target, SplitDir dir, std::uint64_t new_id);

// Removes the pane from a tree of two or more; the sibling subtree takes the
// parent's place. False for a one-pane tree or an absent id.
bool remove_pane(PaneTree& tree, std::uint64_t id);

std::size_t count_panes(const PaneTree& tree);
bool tree_contains_pane(const PaneTree& tree, std::uint64_t id);

// Both give the same pane: locate_pane descends once, find_pane searches depth first.
Pane* locate_pane(PaneTree& tree, std::uint64_t id);
Pane* find_pane(PaneTree& tree, std::uint64_t id);
const Pane* find_pane(const PaneTree& tree, std::uint64_t id);

// Follows `first` from the root.
Pane& first_leaf(PaneTree& tree);

// Calls `visit` for every pane in tree order.
void for_each_pane(PaneTree& tree, const std::function<void(Pane&)>& visit);
void for_each_pane(const PaneTree& tree, const std::function<void(const Pane&)>& visit);

} // namespace qov::app

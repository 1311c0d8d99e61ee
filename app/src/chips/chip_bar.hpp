// app/src/chips/chip_bar.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/chips/dir_picker.hpp"
#include "app/src/project/project_languages.hpp"

namespace qov::chips {

// The chip bar of a terminal pane as logic: which menu is open, what a
// click on a chip opens and what a choice in a menu asks the pane to run.
// No toolkit; the pane owns the state and carries out the action.

enum class ChipMenu : std::uint8_t { None, NodeVersions, Branches, PythonCard, RustToolchains, GoCard, Directories };

// Kept by the pane between frames.
struct ChipBarState {
    ChipMenu menu = ChipMenu::None;
    std::string branch_search;
    bool branch_search_focus = false;  // one-shot: the search field takes the keys
    std::size_t selected = 0;          // shared by the list and branch pickers
    DirPickerState dir_picker;
};

struct ChipBarAction {
    enum class Kind : std::uint8_t { None, Run, UseNode, RevealDirectory, OpenReview } kind = Kind::None;
    std::string text;  // Run: the command the shell runs, the block shows and history keeps; UseNode: the version
    bool operator==(const ChipBarAction&) const = default;
};

// A click on the chip of `menu`: it opens (replacing another) or closes.
// Opening the directories lists `working_directory` afresh; opening the
// branches empties the search and focuses it.
void click_chip(ChipBarState& state, ChipMenu menu, const std::filesystem::path& working_directory);

// The open menu's chip is still there; otherwise the menu closes.
bool chip_menu_has_data(ChipMenu menu, const std::optional<project::ProjectLanguages>& project);

// Down, then Up from where Down left it, both wrapping over n > 0 rows.
std::size_t list_picker_step(std::size_t selected, std::size_t n, bool up, bool down);

// The local branches, in git's order, whose lower-cased name holds the
// lower-cased search.
std::vector<std::string> branch_rows(const project::GitInfo& git, std::string_view search);

// The first row equal to `value`.
std::optional<std::size_t> current_row(const std::vector<std::string>& rows, std::string_view value);

// Names are one shell word in the command, since git allows shell syntax
// in branch names (and a cloned repository's names are outside input).
ChipBarAction checkout_branch(std::string_view branch);
ChipBarAction use_rust_toolchain(std::string_view toolchain);
ChipBarAction use_node_version(std::string_view version);
// What a directory picker's answer asks for; Close and None give nothing.
ChipBarAction directory_choice(const DirPickerResult& result);

// The shell text that switches Node through the version manager; it is the
// command a UseNode runs and shows.
std::string nvm_use_command(std::string_view version);

struct ChipCard {
    std::string title;
    std::vector<std::string> rows;
};
ChipCard python_card(const project::PythonInfo& python);
ChipCard go_card(const project::GoInfo& go);
ChipCard rust_card(const project::RustInfo& rust);

} // namespace qov::chips

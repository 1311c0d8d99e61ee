// app/src/chips/chip_bar.cpp
#include "app/src/chips/chip_bar.hpp"

#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"
#include "shell/src/shell_quote.hpp"

namespace qov::chips {

namespace fs = std::filesystem;

// Holds the decisions behind the chip bar without drawing anything: clicks change the
// ChipBarState, row helpers filter and step through the lists, and a choice becomes a
// ChipBarAction for the caller to carry out. A second click on the chip of the open menu closes
// it, and each click puts the shared selection back to row 0, so an index from one list is not
// carried into another. Names placed in a command go through shell quoting first.
void click_chip(ChipBarState& state, ChipMenu menu, const fs::path& working_directory) {
    const bool opens = state.menu != menu;
    state.menu = opens ? menu : ChipMenu::None;
    state.selected = 0;
    if (!opens) return;
    if (menu == ChipMenu::Directories) {
        state.dir_picker.filter.clear();
        load_dir_picker(state.dir_picker, working_directory);
    } else if (menu == ChipMenu::Branches) {
        state.branch_search.clear();
        state.branch_search_focus = true;
    }
}

// The view reads the matching optional of `project` without a further check when it shows a menu,
// so a new menu that needs project data must be tested here. None and Directories need no project
// at all.
bool chip_menu_has_data(ChipMenu menu, const std::optional<project::ProjectLanguages>& project) {
    switch (menu) {
    case ChipMenu::None:
    case ChipMenu::Directories: return true;
    case ChipMenu::NodeVersions: return project && project->node;
    case ChipMenu::Branches: return project && project->git;
    case ChipMenu::PythonCard: return project && project->python;
    case ChipMenu::RustToolchains: return project && project->rust;
    case ChipMenu::GoCard: return project && project->go;
    }
    return false;
}

std::size_t list_picker_step(std::size_t selected, std::size_t n, bool up, bool down) {
    if (n == 0) return 0;
    if (down) selected = (selected + 1) % n;
    // Adding n - 1 steps back without the unsigned value going below zero: row 0 of 3 gives (0 +
    // 2) % 3 = 2.
    if (up) selected = (selected + n - 1) % n;
    return selected;
}

std::vector<std::string> branch_rows(const project::GitInfo& git, std::string_view search) {
    // Lowered once, ahead of the loop. The match may sit anywhere in the name, so "fix" finds
    // "bug/Fix-1".
    const std::string wanted = platform::lower_unicode(search);
    std::vector<std::string> rows;
    for (const std::string& branch : git.branches)
        if (wanted.empty() || platform::lower_unicode(branch).find(wanted) != std::string::npos) rows.push_back(branch);
    return rows;
}

std::optional<std::size_t> current_row(const std::vector<std::string>& rows, std::string_view value) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == value) return i;
    return std::nullopt;
}

ChipBarAction checkout_branch(std::string_view branch) {
    // git refuses to create names that start with "-", but a ref written by
    // hand can, and checkout reads it as an option (after "--", as a path):
    // switch takes it after "--" as the branch.
    if (branch.starts_with('-')) return {ChipBarAction::Kind::Run, "git switch -- " + shell::shell_quote_word(branch)};
    return {ChipBarAction::Kind::Run, "git checkout " + shell::shell_quote_word(branch)};
}

ChipBarAction use_rust_toolchain(std::string_view toolchain) {
    return {ChipBarAction::Kind::Run, "rustup default " + shell::shell_quote_word(toolchain)};
}

// Carries the bare version, unquoted; nvm_use_command does the quoting when the command is built.
ChipBarAction use_node_version(std::string_view version) {
    return {ChipBarAction::Kind::UseNode, std::string(version)};
}

std::string nvm_use_command(std::string_view version) {
    // nvm is a shell function, not a program, so its script is sourced first. The test skips a
    // missing or empty script, and since ";" follows it, "nvm use" runs either way.
    return "export NVM_DIR=\"$HOME/.nvm\"; [ -s \"$NVM_DIR/nvm.sh\" ] && . \"$NVM_DIR/nvm.sh\"; nvm use " +
           shell::shell_quote_word(version);
}

ChipBarAction directory_choice(const DirPickerResult& result) {
    using Kind = DirPickerResult::Kind;
    switch (result.kind) {
    case Kind::Parent: return {ChipBarAction::Kind::Run, "cd .."};
    case Kind::Directory: return {ChipBarAction::Kind::Run, cd_command_for_dir(result.name)};
    case Kind::Reveal: return {ChipBarAction::Kind::RevealDirectory, {}};
    case Kind::None:
    // Both fall through to the default action, whose kind is None.
    case Kind::Close: break;
    }
    return {};
}

ChipCard python_card(const project::PythonInfo& python) {
    ChipCard card{"Python " + python.version, {"Interpreter  " + python.path}};
    if (python.venv) card.rows.push_back("Virtualenv  " + shell::tilde_path(*python.venv));
    return card;
}

ChipCard go_card(const project::GoInfo& go) { return {"Go " + go.version, {"Compiler  " + go.path}}; }

ChipCard rust_card(const project::RustInfo& rust) { return {"Rust " + rust.version, {}}; }

} // namespace qov::chips

/*
 * Checks the logic behind the chip bar without drawing anything: clicks change a menu state, and
 * picks become actions. Most picks end as a shell command line, so names from branches, toolchains
 * and folders must come out as one literal word. Opening a menu starts it afresh, with the first
 * row selected and its search or filter empty, and the directory menu also reads its folder at
 * that moment. The remaining tests cover menus that lose their data, moving through lists, and the
 * text of the information cards.
 */
#include "app/src/chips/chip_bar.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace qov::chips {
namespace {

namespace fs = std::filesystem;
using Kind = ChipBarAction::Kind;

TEST(ChipActions, NamesAreOneShellWordOfTheCommandTheBlockShows) {
    struct Case { const char* name; ChipBarAction action; ChipBarAction expected; };
    // A plain name stays unquoted, so the command reads as a person would type it. For "it's" the
    // quotes are closed, an escaped quote is added and they are opened again. A branch called "-f"
    // uses git switch with "--" to end the options, since git checkout would take what follows
    // "--" as a file path. The node action carries the bare version, which is quoted only when the
    // nvm command is built.
    const Case kCases[] = {
        {"branch", checkout_branch("main"), {Kind::Run, "git checkout main"}},
        {"branch with shell syntax", checkout_branch("x;touch${IFS}pwned"), {Kind::Run, "git checkout 'x;touch${IFS}pwned'"}},
        {"branch with a quote", checkout_branch("it's"), {Kind::Run, "git checkout 'it'\\''s'"}},
        {"branch with a leading dash", checkout_branch("-f"), {Kind::Run, "git switch -- -f"}},
        {"toolchain", use_rust_toolchain("nightly-x86_64"), {Kind::Run, "rustup default nightly-x86_64"}},
        {"toolchain with a blank", use_rust_toolchain("my chain"), {Kind::Run, "rustup default 'my chain'"}},
        {"node", use_node_version("v20.1.0"), {Kind::UseNode, "v20.1.0"}},
        {"parent", directory_choice({DirPickerResult::Kind::Parent, {}}), {Kind::Run, "cd .."}},
        {"directory ~", directory_choice({DirPickerResult::Kind::Directory, "~"}), {Kind::Run, "cd './~'"}},
        {"reveal", directory_choice({DirPickerResult::Kind::Reveal, {}}), {Kind::RevealDirectory, ""}},
        {"close", directory_choice({DirPickerResult::Kind::Close, {}}), {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.action, c.expected);
    }
    // nvm is a shell function, so its script has to be loaded in the same shell before "nvm use"
    // can work. The single quotes keep "$(x)" as text, while $HOME stays in double quotes because
    // it must expand.
    EXPECT_EQ(nvm_use_command("v1$(x)"),
              "export NVM_DIR=\"$HOME/.nvm\"; [ -s \"$NVM_DIR/nvm.sh\" ] && . \"$NVM_DIR/nvm.sh\"; nvm use 'v1$(x)'");
}

TEST(ChipBarState, ClicksToggleAndReplaceMenus) {
    test::TempDir dir;
    fs::create_directory(dir / "src");
    ChipBarState state;
    // Starts on a row other than the first, so the reset to 0 can be seen. The same is done with
    // row 3 before the closing click.
    state.selected = 4;
    click_chip(state, ChipMenu::PythonCard, dir.path());
    EXPECT_EQ(state.menu, ChipMenu::PythonCard);
    EXPECT_EQ(state.selected, 0u);
    click_chip(state, ChipMenu::GoCard, dir.path());
    EXPECT_EQ(state.menu, ChipMenu::GoCard) << "another chip replaces the open menu";
    state.selected = 3;
    click_chip(state, ChipMenu::GoCard, dir.path());
    EXPECT_EQ(state.menu, ChipMenu::None);
    EXPECT_EQ(state.selected, 0u) << "closing resets the row too";

    // Text left from an earlier visit must not narrow the list when the menu opens again, and the
    // search field asks for focus.
    state.branch_search = "old";
    click_chip(state, ChipMenu::Branches, dir.path());
    EXPECT_TRUE(state.branch_search.empty());
    EXPECT_TRUE(state.branch_search_focus);

    state.dir_picker.filter = "zz";
    click_chip(state, ChipMenu::Directories, dir.path());
    EXPECT_TRUE(state.dir_picker.filter.empty());
    // The click itself reads the given folder, so the one subfolder made above is listed without
    // another call.
    EXPECT_EQ(state.dir_picker.entries, std::vector<std::string>{"src"});
}

TEST(ChipBarState, AMenuWhoseChipWentAwayHasNoData) {
    // The Go card depends on detected Go data, and the branch list is refused for this project,
    // which has no git data. The directory menu works even with no project at all.
    project::ProjectLanguages project;
    project.go = project::GoInfo{"1.22", "/usr/bin/go"};
    EXPECT_TRUE(chip_menu_has_data(ChipMenu::GoCard, project));
    EXPECT_TRUE(chip_menu_has_data(ChipMenu::Directories, std::nullopt));
    project.go.reset();
    EXPECT_FALSE(chip_menu_has_data(ChipMenu::GoCard, project));
    EXPECT_FALSE(chip_menu_has_data(ChipMenu::Branches, project));
}

TEST(ListPicker, ArrowsWrapAndBranchesFilterByCase) {
    // The arguments are the row, the number of rows, Up and Down. With five rows, Up from 0 goes
    // to 4 and Down from 4 goes to 0.
    EXPECT_EQ(list_picker_step(0, 5, true, false), 4u);
    EXPECT_EQ(list_picker_step(4, 5, false, true), 0u);
    EXPECT_EQ(list_picker_step(2, 5, true, true), 2u) << "both arrows in one frame cancel";
    project::GitInfo git{"main", {"main", "Feature/login", "feat-x", "fix"}, 0};
    // The search ignores case, matches "Feature/login" as well as "feat-x", and keeps git's order.
    // An empty search keeps every branch.
    EXPECT_EQ(branch_rows(git, "FEAT"), (std::vector<std::string>{"Feature/login", "feat-x"}));
    EXPECT_EQ(branch_rows(git, ""), git.branches);
    EXPECT_TRUE(branch_rows(git, "nothing").empty());
    // A version that is not in the list gives no row at all, which is different from row 0.
    EXPECT_EQ(current_row({"v18", "v20"}, "v20"), std::optional<std::size_t>(1));
    EXPECT_EQ(current_row({"v18"}, "v20"), std::nullopt);
}

TEST(ChipCards, TitlesAndRows) {
    // The virtualenv is placed under the real HOME so that the card has something to shorten to
    // "~".
    const ChipCard python = python_card({"3.12.1", "/usr/bin/python3", std::string(getenv("HOME")) + "/proj/.venv"});
    EXPECT_EQ(python.title, "Python 3.12.1");
    EXPECT_EQ(python.rows, (std::vector<std::string>{"Interpreter  /usr/bin/python3", "Virtualenv  ~/proj/.venv"}));
    EXPECT_EQ(go_card({"1.22", "/usr/bin/go"}).rows, std::vector<std::string>{"Compiler  /usr/bin/go"});
    // With no toolchains and an empty last field, the card has only its title; empty values do not
    // produce rows with a label and nothing after it.
    const ChipCard rust = rust_card({"1.75.0", {}, ""});
    EXPECT_EQ(rust.title, "Rust 1.75.0");
    EXPECT_TRUE(rust.rows.empty());
}

} // namespace
} // namespace qov::chips

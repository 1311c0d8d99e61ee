// tests/app/app/session_menu/param_dialog_test.cpp
// The parameter dialog's state over real repositories, and the pane tree a
// resolved layout becomes.
#include "app/src/app/session_menu/param_dialog.hpp"

#include <gtest/gtest.h>

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/app/tab_colours.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/repos/repos.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;
using records::ParamType;

// Builds a config in memory around the given parameters. The map sorts them by name in byte order,
// so any other order seen in the dialog is the dialog's own doing.
tab_configs::LoadedTabConfig config_with(std::map<std::string, records::Param> params) {
    tab_configs::LoadedTabConfig loaded{"/cfg/x.toml", {}};
    loaded.config.name = "X";
    loaded.config.params = std::move(params);
    loaded.config.panes = {records::PaneNode{.id = "a", .commands = std::vector<std::string>{"git switch {{base}}"}}};
    return loaded;
}

class ParamDialogTest : public ::qov::test::ReposTest {};

TEST_F(ParamDialogTest, OrderDefaultsAndPrompts) {
    const fs::path repo = ::qov::test::make_repo(temp / "app");
    ::qov::test::git(repo, {"branch", "dev"});
    const auto loaded = config_with({{"zeta", {}}, {"Alpha", {.default_value = "a"}}, {"repo", {.type = ParamType::Repo}},
                                     {"base", {.type = ParamType::Branch}}});
    // The second argument is the list of known repositories, the third the directory that typed
    // relative paths start from.
    ParamDialog dialog = param_dialog_state(loaded, {repo}, temp.path());
    std::vector<std::string> order;
    for (const ParamEntry& e : dialog.entries) order.push_back(e.name);
    // Repositories come first, then branches, then plain text by name. The map alone would give
    // Alpha, base, repo, zeta. A branch list depends on the repository chosen, so the repository
    // leads.
    EXPECT_EQ(order, (std::vector<std::string>{"repo", "base", "Alpha", "zeta"}));
    EXPECT_EQ(dialog.entries[0].value, repo.string());
    // Git lists branches by name, which puts dev before main.
    EXPECT_EQ(dialog.entries[1].value, "dev") << "the first branch in git's order";
    EXPECT_EQ(dialog.entries[2].value, "a");
    // Only zeta has neither a value nor a default, so it is the one asked for.
    EXPECT_EQ(next_param_prompt(dialog), "Enter a value for “zeta”.");
    dialog.entries[3].value = "z";
    EXPECT_EQ(next_param_prompt(dialog), std::nullopt);
    dialog.entries[2].value = "";
    EXPECT_EQ(next_param_prompt(dialog), std::nullopt) << "a parameter with a default is never asked for";
    // The emptied field is passed on as an empty string; the default "a" is not put back.
    EXPECT_EQ(param_values_map(dialog).at("Alpha"), "");
}

TEST_F(ParamDialogTest, WithoutRepositoriesTheUserAddsOne) {
    const auto loaded = config_with({{"repo", {.type = ParamType::Repo}}, {"base", {.type = ParamType::Branch}}});
    ParamDialog dialog = param_dialog_state(loaded, {}, temp.path());
    // A missing repository is reported before the branch, which cannot be chosen without one.
    EXPECT_EQ(next_param_prompt(dialog), "No repositories tracked yet — add one below to continue.");

    const fs::path file = temp.write("file.txt", "x");
    struct Case {
        std::string typed;
        std::string message;
    };
    fs::create_directories(temp / "plain");
    // Stops git from searching temp and the directories above it, so "plain" cannot be taken for
    // part of a repository that happens to enclose the temp directory.
    env.set("GIT_CEILING_DIRECTORIES", temp.path().string());
    const Case cases[] = {
        {"  ", "Enter a path to a repository."},
        {"missing", (temp / "missing").string() + " does not exist."},
        {"file.txt", file.string() + " is not a directory."},
        {"plain", (temp / "plain").string() + " is not a git repository."},
    };
    for (const Case& c : cases) {
        // Relative paths are resolved against temp, so the messages name the full path and not
        // what was typed.
        dialog.path_text = c.typed;
        add_repository(dialog);
        EXPECT_EQ(dialog.add_error, c.message) << c.typed;
    }
    const fs::path repo = ::qov::test::make_repo(temp / "src" / "app");
    // Has to be read before the repository is added. follow_repository compares it with the value
    // afterwards and reloads the branches on a change, here from no repository to the new one.
    const std::optional<std::string> before = first_repo_value(dialog);
    dialog.path_text = "src/app";
    add_repository(dialog);
    follow_repository(dialog, before);
    EXPECT_FALSE(dialog.add_error);
    EXPECT_TRUE(dialog.path_text.empty());
    // Adding also saves the repository to the tracked list, beyond this dialog.
    EXPECT_EQ(repos::load_tracked_repos(), std::vector<fs::path>{repo});
    EXPECT_EQ(dialog.entries[0].value, repo.string());
    EXPECT_EQ(dialog.entries[1].value, "main");
    EXPECT_EQ(next_param_prompt(dialog), std::nullopt);

    env.set("HOME", temp.path().string());
    // "~" expands to HOME, so the base directory "/elsewhere" plays no part in the result.
    EXPECT_EQ(validate_repo_path("~/src/app", "/elsewhere").value(), temp / "src" / "app");
}

TEST_F(ParamDialogTest, PickingAnotherRepositoryResetsTheBranches) {
    const fs::path one = ::qov::test::make_repo(temp / "one");
    const fs::path two = ::qov::test::make_repo(temp / "two");
    ::qov::test::git(two, {"branch", "b2"});
    const auto loaded = config_with({{"repo", {.type = ParamType::Repo}}, {"base", {.type = ParamType::Branch}}});
    ParamDialog dialog = param_dialog_state(loaded, {one, two}, temp.path());
    EXPECT_EQ(dialog.entries[0].choices.size(), 2u);
    // A choice made for the first repository, which must not survive the switch to the second.
    dialog.entries[1].value = "picked";
    const std::optional<std::string> before = first_repo_value(dialog);
    dialog.entries[0].value = two.string();
    follow_repository(dialog, before);
    // The branches of two are b2 and main, and the first of them replaces the old choice.
    EXPECT_EQ(dialog.entries[1].value, "b2");
    EXPECT_EQ(dialog.entries[1].choices.size(), 2u);
    // The dialog remembers which repository its branch list belongs to.
    EXPECT_EQ(dialog.branch_repo, two.string());
}

TEST(BuildPaneTree, SharesIdsFocusAndColours) {
    Workspace ws = new_workspace();
    // Read before building, because each leaf takes the next id from the workspace: the three
    // panes get next, next + 1 and next + 2.
    const std::uint64_t next = ws.next_pane_id;
    using tab_configs::LayoutLeaf;
    using tab_configs::LayoutNode;
    using tab_configs::LayoutSplit;
    // A pane split has two sides, so three children become a chain: /a on one side, and a second
    // split of /b and /c on the other. Only /b has a command and asks for the focus.
    const LayoutNode layout{LayoutSplit{records::SplitDirection::Horizontal,
                                        {LayoutNode{LayoutLeaf{"/a"}}, LayoutNode{LayoutLeaf{"/b", "make", true}},
                                         LayoutNode{LayoutLeaf{"/c"}}}}};
    // Filled in while the tree is built: the first leaf's id, and the id of the leaf marked for
    // focus, if there is one.
    std::optional<std::uint64_t> focused, first;
    pane::PaneTree tree = build_pane_tree(ws, layout, focused, first);
    EXPECT_EQ(first, next);
    EXPECT_EQ(focused, next + 1);
    const auto& outer = std::get<pane::Split>(tree.node);
    EXPECT_EQ(outer.dir, pane::SplitDir::Right);
    EXPECT_FLOAT_EQ(outer.ratio, 0.5f);
    EXPECT_EQ(std::get<pane::Pane>(outer.first->node).cwd, "/a");
    const auto& inner = std::get<pane::Split>(outer.second->node);
    EXPECT_EQ(std::get<pane::Pane>(inner.first->node).pending_command, "make");
    EXPECT_EQ(std::get<pane::Pane>(inner.second->node).id, next + 2);

    tab_configs::LoadedTabConfig loaded{"/cfg/c.toml", {}};
    loaded.config.name = "Coloured";
    loaded.config.title = "   ";
    loaded.config.panes = {records::PaneNode{.id = "a"}};
    // Index 0 picks the first palette colour; 6 lies past the colours on offer and leaves the tab
    // without one.
    for (std::size_t colour : {0u, 6u}) {
        loaded.config.color = colour;
        ASSERT_TRUE(open_tab_from_config(ws, loaded, {}, true));
        EXPECT_FALSE(ws.tabs.back().title) << "a blank title does not fall back to the name";
        if (colour == 0) EXPECT_EQ(ws.tabs.back().colour, tab_colours(true)[0]);
        else EXPECT_FALSE(ws.tabs.back().colour);
    }
    // A title that is absent, unlike a blank one, does fall back to the config's name.
    loaded.config.title.reset();
    ASSERT_TRUE(open_tab_from_config(ws, loaded, {}, false));
    EXPECT_EQ(ws.tabs.back().title, "Coloured");
    EXPECT_EQ(ws.tabs.back().focused_pane, first_leaf(ws.tabs.back().root).id) << "no focused leaf: the first";
    loaded.config.panes.clear();
    // A config without panes is refused, and the count proves that no half-made tab stays behind.
    const std::size_t tabs = ws.tabs.size();
    EXPECT_FALSE(open_tab_from_config(ws, loaded, {}, false));
    EXPECT_EQ(ws.tabs.size(), tabs);
}

} // namespace
} // namespace qov::app

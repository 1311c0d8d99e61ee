// tests/app/app/pane_tree_test.cpp
#include "app/src/app/pane_tree.hpp"

#include <gtest/gtest.h>

namespace qov::app {
namespace {

// Lists the pane ids in the order the tree visits them, so a single comparison checks both which
// panes exist and how the splits nest.
std::vector<std::uint64_t> ids_of(const pane::PaneTree& tree) {
    std::vector<std::uint64_t> ids;
    for_each_pane(tree, [&](const pane::Pane& pane) { ids.push_back(pane.id); });
    return ids;
}

TEST(PaneTree, NewAndCommandPanes) {
    pane::Pane pane = new_pane(7);
    // The first block id fits pane id * 100000 + 1: for pane 7, 700001.
    EXPECT_EQ(pane.next_block_id, 700001u);
    EXPECT_TRUE(pane.focus_prompt);
    EXPECT_TRUE(pane.detect_project);
    EXPECT_EQ(pane.content_width, 800.0f);

    // A command of only spaces counts as no command, but one with text is stored as given, outer
    // spaces included.
    EXPECT_FALSE(make_command_pane(1, "/tmp", "   ").pending_command);
    EXPECT_EQ(make_command_pane(1, "/tmp", " make ").pending_command, " make ");
    EXPECT_EQ(make_command_pane(1, "/tmp", std::nullopt).cwd, "/tmp");
}

TEST(PaneTree, SplitNestsAndKeepsTheOldPane) {
    pane::Pane first = new_pane(0);
    first.cwd = "/work";
    first.prompt = "typed";
    pane::PaneTree tree = leaf(std::move(first));
    // Splitting an id the tree does not hold returns false and must leave the tree as it was.
    EXPECT_FALSE(split_pane(tree, 42, pane::SplitDir::Right, 1));
    EXPECT_EQ(count_panes(tree), 1u);

    // Each split replaces a leaf with a split whose first side is the old pane and whose second is
    // the new one. Root becomes (0 | 1), then 1 becomes (1 / 2), then 0 becomes (0 | 3), which
    // reads 0, 3, 1, 2.
    ASSERT_TRUE(split_pane(tree, 0, pane::SplitDir::Right, 1));
    ASSERT_TRUE(split_pane(tree, 1, pane::SplitDir::Down, 2));
    ASSERT_TRUE(split_pane(tree, 0, pane::SplitDir::Right, 3));
    EXPECT_EQ(count_panes(tree), 4u);
    EXPECT_EQ(ids_of(tree), (std::vector<std::uint64_t>{0, 3, 1, 2}));
    const pane::Split& root = std::get<pane::Split>(tree.node);
    EXPECT_EQ(root.ratio, 0.5f);
    EXPECT_EQ(std::get<pane::Split>(root.second->node).dir, pane::SplitDir::Down);

    // Pane 2 was split off pane 1, itself split off pane 0, so "/work" was handed down twice while
    // the typed prompt stayed behind in pane 0.
    pane::Pane* fresh = locate_pane(tree, 2);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh, find_pane(tree, 2));
    EXPECT_EQ(fresh->cwd, "/work");
    EXPECT_TRUE(fresh->prompt.empty());
    EXPECT_TRUE(fresh->focus_prompt && fresh->detect_project);
    EXPECT_EQ(find_pane(tree, 0)->prompt, "typed");
    EXPECT_EQ(locate_pane(tree, 99), nullptr);
}

TEST(PaneTree, RemoveLiftsTheSibling) {
    pane::PaneTree single = leaf(new_pane(0));
    // The last pane cannot be removed, because a tree has to hold at least one leaf.
    EXPECT_FALSE(remove_pane(single, 0));

    pane::PaneTree pair = leaf(new_pane(0));
    split_pane(pair, 0, pane::SplitDir::Right, 1);
    ASSERT_TRUE(remove_pane(pair, 0));
    // The root node itself turns into the surviving leaf, so no split is left with one side.
    ASSERT_TRUE(std::holds_alternative<pane::Pane>(pair.node));
    EXPECT_EQ(std::get<pane::Pane>(pair.node).id, 1u);

    pane::PaneTree tree = leaf(new_pane(0));
    split_pane(tree, 0, pane::SplitDir::Right, 1);
    split_pane(tree, 1, pane::SplitDir::Down, 2);
    // 0.3 differs from the 0.5 a new split gets, so the check below can tell a lifted split from a
    // freshly built one.
    std::get<pane::Split>(std::get<pane::Split>(tree.node).second->node).ratio = 0.3f;
    ASSERT_TRUE(remove_pane(tree, 0));  // the sibling split takes the root's place with its ratio
    const pane::Split& root = std::get<pane::Split>(tree.node);
    EXPECT_EQ(root.dir, pane::SplitDir::Down);
    EXPECT_EQ(root.ratio, 0.3f);
    EXPECT_EQ(ids_of(tree), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_FALSE(remove_pane(tree, 9));
    EXPECT_EQ(first_leaf(tree).id, 1u);
}

} // namespace
} // namespace qov::app

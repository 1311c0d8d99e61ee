// app/src/app/pane_tree.cpp
#include "app/src/app/pane_tree.hpp"

#include "app/src/core/lazy_values.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {

// Builds panes and edits the binary tree that holds them. A node is either a pane or a split
// owning two subtrees, and the functions choose their branch with std::get_if on that variant.
// Edits overwrite a node in place, so the root object stays the same while panes move between
// nodes; a pane pointer or reference taken before split_pane or remove_pane has to be looked up
// again by id afterwards. Lookups stop at the first match, so an id must occur once in a tree.
pane::Pane new_pane(std::uint64_t id, agent::session::SessionServicesPtr agent_services) {
    pane::Pane pane;
    pane.id = id;
    pane.agent_services = std::move(agent_services);
    pane.cwd = core::start_directory();
    // Gives the pane its own range of block ids. With N ids per pane, pane 2 starts at 2N+1 and
    // pane 3 at 3N+1, so ranges stay apart while a pane takes at most N ids.
    pane.next_block_id = id * pane::kBlockIdsPerPane + 1;
    pane.last_detect = platform::steady_clock().now();
    return pane;
}

pane::Pane make_command_pane(std::uint64_t id, const std::filesystem::path& directory, std::optional<std::string> command,
                             agent::session::SessionServicesPtr agent_services) {
    pane::Pane pane = new_pane(id, std::move(agent_services));
    pane.cwd = directory;
    if (command && !platform::trim_unicode(*command).empty()) pane.pending_command = std::move(command);
    pane.detect_project = true;
    return pane;
}

pane::PaneTree leaf(pane::Pane pane) { return pane::PaneTree{std::move(pane)}; }

std::string pane_cwd_label(const pane::Pane& pane) { return shell::tilde_path(pane.cwd.string()); }

namespace {

bool is_leaf_with(const pane::PaneTree& tree, std::uint64_t id) {
    const pane::Pane* pane = std::get_if<pane::Pane>(&tree.node);
    return pane != nullptr && pane->id == id;
}

} // namespace

bool split_pane(pane::PaneTree& tree, std::uint64_t target, pane::SplitDir dir, std::uint64_t new_id) {
    if (auto* split = std::get_if<pane::Split>(&tree.node)) {
        // The second half is tried only if the first lacks the target, so one leaf at most is
        // split.
        return split_pane(*split->first, target, dir, new_id) || split_pane(*split->second, target, dir, new_id);
    }
    pane::Pane& old_pane = std::get<pane::Pane>(tree.node);
    if (old_pane.id != target) return false;
    // Has to come before old_pane is moved from, because the new pane copies its services and
    // directory.
    pane::Pane fresh = new_pane(new_id, old_pane.agent_services);
    fresh.cwd = old_pane.cwd;
    fresh.detect_project = true;
    pane::Split split;
    split.dir = dir;
    split.first = std::make_unique<pane::PaneTree>(pane::PaneTree{std::move(old_pane)});
    split.second = std::make_unique<pane::PaneTree>(pane::PaneTree{std::move(fresh)});
    // old_pane lives inside tree.node, so it is moved into its own node first; this assignment
    // destroys what is left of it.
    tree.node = std::move(split);
    return true;
}

bool remove_pane(pane::PaneTree& tree, std::uint64_t id) {
    pane::PaneTree* node = &tree;
    // A root that is a single pane skips the loop and gives false, so a tree never becomes empty.
    while (auto* split = std::get_if<pane::Split>(&node->node)) {
        std::unique_ptr<pane::PaneTree> survivor;
        if (is_leaf_with(*split->first, id)) {
            survivor = std::move(split->second);
        } else if (is_leaf_with(*split->second, id)) {
            survivor = std::move(split->first);
        }
        if (survivor) {
            pane::PaneTree kept = std::move(*survivor);  // the removed pane drops with the old node
            *node = std::move(kept);
            return true;
        }
        // Recursion covers the first half and the loop carries on into the second.
        if (remove_pane(*split->first, id)) return true;
        node = split->second.get();
    }
    return false;
}

std::size_t count_panes(const pane::PaneTree& tree) {
    if (const auto* split = std::get_if<pane::Split>(&tree.node)) return count_panes(*split->first) + count_panes(*split->second);
    return 1;
}

bool tree_contains_pane(const pane::PaneTree& tree, std::uint64_t id) {
    if (const auto* split = std::get_if<pane::Split>(&tree.node)) {
        return tree_contains_pane(*split->first, id) || tree_contains_pane(*split->second, id);
    }
    return std::get<pane::Pane>(tree.node).id == id;
}

pane::Pane* locate_pane(pane::PaneTree& tree, std::uint64_t id) {
    pane::PaneTree* node = &tree;
    while (auto* split = std::get_if<pane::Split>(&node->node)) {
        // An id missing from the first half leads into the second, so an absent id still ends at
        // some leaf; the id check below turns that into null.
        node = tree_contains_pane(*split->first, id) ? split->first.get() : split->second.get();
    }
    pane::Pane& pane = std::get<pane::Pane>(node->node);
    return pane.id == id ? &pane : nullptr;
}

pane::Pane* find_pane(pane::PaneTree& tree, std::uint64_t id) {
    if (auto* split = std::get_if<pane::Split>(&tree.node)) {
        if (pane::Pane* found = find_pane(*split->first, id)) return found;
        return find_pane(*split->second, id);
    }
    pane::Pane& pane = std::get<pane::Pane>(tree.node);
    return pane.id == id ? &pane : nullptr;
}

// The cast is sound because the other overload only reads the tree.
const pane::Pane* find_pane(const pane::PaneTree& tree, std::uint64_t id) { return find_pane(const_cast<pane::PaneTree&>(tree), id); }

pane::Pane& first_leaf(pane::PaneTree& tree) {
    pane::PaneTree* node = &tree;
    while (auto* split = std::get_if<pane::Split>(&node->node)) node = split->first.get();
    return std::get<pane::Pane>(node->node);
}

// `visit` may change a pane but must not split or remove one, since the walk still holds pointers
// into the nodes.
void for_each_pane(pane::PaneTree& tree, const std::function<void(pane::Pane&)>& visit) {
    if (auto* split = std::get_if<pane::Split>(&tree.node)) {
        for_each_pane(*split->first, visit);
        for_each_pane(*split->second, visit);
        return;
    }
    visit(std::get<pane::Pane>(tree.node));
}

void for_each_pane(const pane::PaneTree& tree, const std::function<void(const pane::Pane&)>& visit) {
    for_each_pane(const_cast<pane::PaneTree&>(tree), [&](pane::Pane& pane) { visit(pane); });
}

} // namespace qov::app

// app/src/app/session_menu/open_config.cpp
#include "app/src/app/session_menu/open_config.hpp"

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/refresh.hpp"
#include "app/src/app/tab_colours.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/pane_services.hpp"
#include "platform/src/text.hpp"

namespace qov::app {

// Opens a tab from a loaded configuration, at once or after its parameters are filled in. With
// parameters, only the dialog state is stored in `config_launch`; without, an empty value map goes
// straight on to resolving the layout. The resolved layout is turned into panes by a recursive
// walk, and the finished tab is appended last, so an early exit leaves the tab list as it was.
bool open_tab_config(SessionRefs s, const tab_configs::LoadedTabConfig& config) {
    if (!config.config.params.empty()) {
        s.config_launch = param_dialog_state(config, s.tracked_repos, new_session_directory(s.ws));
        return false;
    }
    return open_tab_from_config(s.ws, config, {}, s.light);
}

bool open_tab_from_config(Workspace& ws, const tab_configs::LoadedTabConfig& config,
                          const tab_configs::ParamValues& values, bool light) {
    // Checked before a pane id is taken or an agent started, so a refusal changes nothing but the
    // status line.
    if (std::optional<std::string> unsafe = tab_configs::unsafe_param_message(config.config, values)) {
        ws.status = std::move(*unsafe);
        return false;
    }
    std::optional<tab_configs::ResolvedTabLayout> layout =
        tab_configs::resolve_tab_layout(config.config, new_session_directory(ws), values);
    if (!layout) return false;
    pane::Tab tab;
    // A configured title that resolves to nothing gives a blank title here; it does not fall back
    // to the name.
    const std::string title = config.config.title ? layout->title.value_or("") : config.config.name;
    if (!platform::trim_unicode(title).empty()) tab.title = title;
    if (layout->color && *layout->color < tab_colours(light).size()) tab.colour = tab_colours(light)[*layout->color];
    std::optional<std::uint64_t> focused, first;
    tab.root = build_pane_tree(ws, layout->root, focused, first);
    // Read after the walk, which fills both ids in.
    tab.focused_pane = focused.value_or(first.value_or(0));
    ws.tabs.push_back(std::move(tab));
    ws.active_tab = ws.tabs.size() - 1;
    return true;
}

pane::PaneTree build_pane_tree(Workspace& ws, const tab_configs::LayoutNode& node, std::optional<std::uint64_t>& focused,
                         std::optional<std::uint64_t>& first) {
    if (const auto* leaf_node = std::get_if<tab_configs::LayoutLeaf>(&node.node)) {
        const std::uint64_t id = take_pane_id(ws);
        // Both ids are shared by the whole recursion: `first` is set once, while a later focused
        // leaf replaces an earlier one.
        if (!first) first = id;
        if (leaf_node->focused) focused = id;
        if (leaf_node->type == records::PaneType::Terminal) return leaf(make_command_pane(id, leaf_node->directory, leaf_node->command, ws.agent_services));
        pane::Pane pane = make_command_pane(id, leaf_node->directory, std::nullopt, ws.agent_services);
        pane::start_agent_in_pane(pane, leaf_node->command);
        return leaf(std::move(pane));
    }
    const auto& split = std::get<tab_configs::LayoutSplit>(node.node);
    std::vector<pane::PaneTree> children;
    children.reserve(split.children.size());
    for (const tab_configs::LayoutNode& child : split.children) children.push_back(build_pane_tree(ws, child, focused, first));
    const pane::SplitDir dir = split.direction == records::SplitDirection::Horizontal ? pane::SplitDir::Right : pane::SplitDir::Down;
    // Needs at least one child. With three, `tree` starts as c3, then becomes c2 | c3, then c1 |
    // (c2 | c3), so c1 gets half and the others a quarter each. A single child is returned without
    // a split.
    pane::PaneTree tree = std::move(children.back());
    for (std::size_t i = children.size() - 1; i-- > 0;) {
        pane::Split joined;
        joined.dir = dir;
        joined.first = std::make_unique<pane::PaneTree>(std::move(children[i]));
        joined.second = std::make_unique<pane::PaneTree>(std::move(tree));
        joined.ratio = 0.5f;
        tree = pane::PaneTree{std::move(joined)};
    }
    return tree;
}

} // namespace qov::app

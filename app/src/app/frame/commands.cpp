// app/src/app/frame/commands.cpp
#include "app/src/app/frame/commands.hpp"

#include "app/src/app/pane_tree.hpp"
#include "app/src/project_scan.hpp"
#include "app/src/settings_store.hpp"

namespace qov::app {

namespace {

constexpr const char* kNotYet = "Not available in this build yet";

Tab terminal_tab(std::uint64_t id) {
    Tab tab;
    tab.root = leaf(new_pane(id));
    tab.focused_pane = id;
    return tab;
}

std::optional<std::size_t> tab_of_pane(const App& app, std::uint64_t pane_id) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i)
        if (tree_contains_pane(app.tabs[i].root, pane_id)) return i;
    return std::nullopt;
}

} // namespace

void open_terminal_tab(App& app) {
    app.tabs.push_back(terminal_tab(app.next_pane_id++));
    app.active_tab = app.tabs.size() - 1;
}

void close_pane_by_id(App& app, std::uint64_t pane_id) {
    const std::optional<std::size_t> index = tab_of_pane(app, pane_id);
    if (!index) return;
    Tab& tab = app.tabs[*index];
    if (remove_pane(tab.root, pane_id)) {
        if (tab.focused_pane == pane_id) tab.focused_pane = first_leaf(tab.root).id;
        return;
    }
    if (app.tabs.size() == 1) {
        app.tabs[0] = terminal_tab(app.next_pane_id++);
        app.active_tab = 0;
        return;
    }
    app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(*index));
    if (app.active_tab > *index || app.active_tab >= app.tabs.size())
        app.active_tab = app.active_tab > 0 ? app.active_tab - 1 : 0;
}

void split_focused(App& app, SplitDir dir) {
    Tab& tab = active_tab(app);
    const std::uint64_t id = app.next_pane_id++;
    if (split_pane(tab.root, tab.focused_pane, dir == SplitDir::Down, id)) tab.focused_pane = id;
}

void cycle_visible_tabs(App& app, bool forward) {
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < app.tabs.size(); ++i)
        if (!app.tabs[i].background) visible.push_back(i);
    if (visible.size() < 2) return;
    std::size_t at = 0;
    for (std::size_t k = 0; k < visible.size(); ++k)
        if (visible[k] == app.active_tab) at = k;
    at = forward ? (at + 1) % visible.size() : (at + visible.size() - 1) % visible.size();
    app.active_tab = visible[at];
}

bool pane_is_busy(const Pane& pane) { return pane.interactive.has_value(); }

void toggle_tools_panel(App&) {
    records::QovSettings settings = *current_settings();
    settings.tools_open = !settings.tools_open;
    save_settings(settings);
}

void toggle_vertical_tabs(App& app) {
    app.tab_bar_filter.clear();
    app.tab_settings.use_vertical_tabs = !app.tab_settings.use_vertical_tabs;
    write_tab_settings_file(app.tab_settings);
}

void run_command(App& app, CommandCode code) {
    const std::size_t tab_count = app.tabs.size();
    switch (code) {
    case CommandCode::SplitRight: split_focused(app, SplitDir::Right); break;
    case CommandCode::SplitDown: split_focused(app, SplitDir::Down); break;
    case CommandCode::ClosePane: close_pane_by_id(app, active_tab(app).focused_pane); break;
    case CommandCode::NewTerminalTab: open_terminal_tab(app); break;
    case CommandCode::NextTab: app.active_tab = (app.active_tab + 1) % tab_count; break;
    case CommandCode::PreviousTab: app.active_tab = (tab_count + app.active_tab - 1) % tab_count; break;
    case CommandCode::ToggleTools: toggle_tools_panel(app); break;
    case CommandCode::ToggleVerticalTabs:
        app.pane_menu.open = false;
        app.rename = RenameState{};
        toggle_vertical_tabs(app);
        break;
    case CommandCode::AgentRuns: app.agent_runs_open = !app.agent_runs_open; break;
    case CommandCode::PermissionsSetup: app.permissions_open = true; break;
    case CommandCode::GlobalSearch:
    case CommandCode::CodeReview:
    case CommandCode::AttachLastOutput:
    case CommandCode::ContinueConversation:
    case CommandCode::NewAgentChat:
    case CommandCode::NewWorkflow:
    case CommandCode::SignedOutConversations: app.status.status = kNotYet; break;
    }
}

} // namespace qov::app

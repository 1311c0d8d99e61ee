// app/src/app/frame/session_overlays.cpp
#include "app/src/app/frame/session_overlays.hpp"

#include "app/src/app/frame/commands.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/config_launch_overlay.hpp"
#include "app/src/app/session_menu/new_tab_menu.hpp"
#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/app/session_menu/pane_menu.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::app {

// Connects the session menus to the application state, a frame at a time. Each drawing function
// returns at once unless its menu or dialog is open, then shows it and carries out what the user
// picked. The new-tab menu acts through a bundle of references to App's fields, so its actions
// change App itself, while the parameter dialog keeps its state in config_launch and opens a tab
// once confirmed. A choice in the pane menu goes through apply_session_menu_action, which closes
// the menu before it acts.
SessionRefs session_refs(App& app) {
    return SessionRefs{app.ws,           app.repos,         app.refreshed_dir,  app.repo_top_level,
                       app.tab_config_errors, app.tracked_repos, app.worktree_job, app.worktree_repo,
                       app.config_launch, widgets::light_theme()};
}

void run_new_tab_menu(App& app, ui::Frame& f) {
    if (!app.new_session_menu.open) return;
    if (widgets::show_popup_area(f, "new_tab_menu_backdrop")) {
        app.new_session_menu.open = false;
        return;
    }
    const NewTabMenuInputs inputs{app.ws.tab_configs, app.tab_config_errors, app.tracked_repos,
                                  app.ws.default_tab_config_path, offers_tracking(app.repo_top_level, app.tracked_repos)};
    const ImVec2 anchor(app.new_session_menu.anchor.x, app.new_session_menu.anchor.y);
    const std::optional<NewTabAction> action = show_new_tab_menu(f, anchor, inputs, widgets::light_theme());
    // A false return keeps the menu open for a further choice, as does a frame in which nothing
    // was picked.
    if (action && carry_out_new_tab_action(session_refs(app), *action)) app.new_session_menu.open = false;
}

void run_config_launch(App& app, ui::Frame& f) {
    if (!app.config_launch) return;
    const ConfigLaunchResult result = show_config_launch(f, *app.config_launch, widgets::light_theme());
    switch (result.kind) {
    case ConfigLaunchResult::Kind::None: return;
    case ConfigLaunchResult::Kind::Closed: app.config_launch.reset(); return;
    case ConfigLaunchResult::Kind::Confirmed: {
        // The config is moved into a local before reset destroys its owner, so the dialog is
        // already gone when the tab opens.
        const tab_configs::LoadedTabConfig config = std::move(app.config_launch->config);
        app.config_launch.reset();
        open_tab_from_config(app.ws, config, result.values, widgets::light_theme());
        return;
    }
    }
}

void apply_session_menu_action(App& app, const SessionMenuAction& action) {
    using Kind = SessionMenuAction::Kind;
    // Closed ahead of the switch so that each kind, Dismiss included, ends the menu.
    app.pane_menu.open = false;
    switch (action.kind) {
    case Kind::Dismiss: break;
    case Kind::Rename: begin_rename_pane(app.ws, action.pane_id); break;
    case Kind::Close: request_close_pane(app, action.pane_id); break;
    case Kind::Details: open_session_details(app.ws, action.pane_id); break;
    case Kind::SetColor:
        for (pane::Tab& tab : app.ws.tabs) {
            // The action names a pane but the colour belongs to a tab, so the tab whose tree holds
            // the pane is looked up. An id found in no tab changes nothing.
            if (!tree_contains_pane(tab.root, action.pane_id)) continue;
            tab.colour = action.colour;
            break;
        }
        break;
    }
}

void draw_pane_menu(App& app, ui::Frame& f) {
    if (!app.pane_menu.open) return;
    // Asked again in each frame the menu is open, so the answer follows sessions that open or
    // close meanwhile.
    const bool last = is_last_session(app.ws, app.pane_menu.pane_id);
    if (std::optional<SessionMenuAction> action = show_session_context_menu(f, app.pane_menu, last))
        apply_session_menu_action(app, *action);
}

} // namespace qov::app

// app/src/app/frame/session_overlays.cpp
#include "app/src/app/frame/session_overlays.hpp"

#include "app/src/app/session_menu/config_launch_overlay.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/session_menu/new_tab_menu.hpp"
#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/app/session_menu/param_dialog.hpp"

namespace qov::app {

SessionRefs session_refs(App& app) {
    return SessionRefs{app.ws,           app.repos,         app.refreshed_dir,  app.repo_top_level,
                       app.tab_config_errors, app.tracked_repos, app.worktree_job, app.worktree_repo,
                       app.config_launch, light_theme()};
}

void run_new_tab_menu(App& app, ui::Frame& f) {
    if (!app.new_session_menu.open) return;
    if (show_popup_area(f, "new_tab_menu_backdrop")) {
        app.new_session_menu.open = false;
        return;
    }
    const NewTabMenuInputs inputs{app.ws.tab_configs, app.tab_config_errors, app.tracked_repos,
                                  app.ws.default_tab_config_path, offers_tracking(app.repo_top_level, app.tracked_repos)};
    const ImVec2 anchor(app.new_session_menu.anchor.x, app.new_session_menu.anchor.y);
    const std::optional<NewTabAction> action = show_new_tab_menu(f, anchor, inputs, light_theme());
    if (action && carry_out_new_tab_action(session_refs(app), *action)) app.new_session_menu.open = false;
}

void run_config_launch(App& app, ui::Frame& f) {
    if (!app.config_launch) return;
    ParamDialog& dialog = *app.config_launch;
    const ConfigLaunchResult result = show_config_launch_dialog(f, [&] {
        const ParamDialogResult shown =
            show_param_dialog(f, dialog, kConfigLaunchWidth - 2 * kConfigLaunchPadX, light_theme());
        switch (shown.kind) {
        case ParamDialogResult::Kind::None: return ConfigLaunchResult{};
        case ParamDialogResult::Kind::Cancelled: return ConfigLaunchResult{ConfigLaunchResult::Kind::Closed, {}};
        case ParamDialogResult::Kind::Confirmed: break;
        }
        return ConfigLaunchResult{ConfigLaunchResult::Kind::Confirmed, shown.values};
    });
    switch (result.kind) {
    case ConfigLaunchResult::Kind::None: return;
    case ConfigLaunchResult::Kind::Closed: app.config_launch.reset(); return;
    case ConfigLaunchResult::Kind::Confirmed: {
        const tab_configs::LoadedTabConfig config = std::move(app.config_launch->config);
        app.config_launch.reset();
        open_tab_from_config(app.ws, config, result.values, light_theme());
        return;
    }
    }
}

} // namespace qov::app

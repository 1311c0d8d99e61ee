// app/src/app/frame/app_state.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/app/menu_state.hpp"
#include "app/src/app/open_surfaces.hpp"
#include "app/src/tools/panel_state.hpp"
#include "app/src/app/session_menu/runs_dashboard.hpp"
#include "update/src/update_install.hpp"
#include "app/src/settings/auth_form.hpp"
#include "app/src/pane/pane.hpp"
#include "app/src/app/session_menu/param_dialog.hpp"
#include "app/src/app/session_menu/session_refs.hpp"
#include "app/src/settings/settings_window.hpp"
#include "app/src/app/workspace.hpp"
#include "app/src/core/notifications.hpp"
#include "app/src/palette/palette_state.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/records/tab_config.hpp"
#include "app/src/records/tab_settings.hpp"

namespace qov::app {

// The one application state of the window. Owned by the window app, touched
// only on the UI thread by the frame update and what it calls; background
// work reports through the receivers kept here.

// What owns the keyboard in a frame: the top open surface (a dialog or card
// over the window, a page in place of the panes, a menu, a rename field, a
// picker inside the focused pane), else a text field outside the panes,
// else the focused pane itself. Window shortcuts and pane keys act only for
// a pane.
enum class KeyHolder : std::uint8_t { Overlay, Page, Popup, TextField, PanePicker, Pane };

struct App {
    // Tabs, panes, rename, review page, loaded tab configurations and the
    // status line of the tab and pane operations.
    Workspace ws;

    // Background results. The repository refresh keeps the new-tab menu's
    // lists (with ws.tab_configs and ws.default_tab_config_path); a worktree
    // creation runs while worktree_job is set.
    palette::RepoRefreshSlot repos;
    std::optional<std::filesystem::path> refreshed_dir;
    std::optional<std::filesystem::path> repo_top_level;
    std::vector<tab_configs::ConfigError> tab_config_errors;
    std::vector<std::filesystem::path> tracked_repos;
    std::optional<platform::Receiver<WorktreeResult>> worktree_job;
    std::optional<std::filesystem::path> worktree_repo;

    // Update status and messages. `update_check` is present while a check
    // runs, `update_install` from the start of an installation until its
    // dialog closes.
    update::UpdateStatus update_status;
    std::optional<platform::Receiver<update::ReleaseCheckResult>> update_check;
    std::optional<double> last_update_check;
    bool manual_update_check = false;
    std::optional<update::UpdateInstall> update_install;
    update::UpdateHooks update_hooks;
    // The release check waits for the first frame on screen: loading the
    // network library would take the processor from it.
    bool update_check_due = false;
    core::StatusToast status;

    // Notifications.
    core::NotificationCentre notifications;
    bool inbox_open = false;
    Position inbox_anchor{900, 50};

    // Panels and pages. The tools panel's flag and tab are stored in the
    // settings whenever they change (save_tools_panel_state).
    tools::ToolsPanel tools_panel;
    palette::PaletteState palette;
    bool agent_runs_open = false;
    RunsDashboard runs_dashboard;  // while agent_runs_open
    records::TabSettings tab_settings;
    float tools_width = 290.0f;
    float review_split = 0.72f;

    // Menus, cards and dialogs.
    PaneMenu pane_menu;
    MenuAt new_session_menu;  // the new-tab menu
    std::optional<ParamDialog> config_launch;  // a configuration's parameter dialog
    MenuAt account_menu;
    bool shortcuts_editor_open = false;
    std::string shortcuts_query;
    bool shortcuts_pane_open = false;
    bool about_open = false;
    bool show_permissions_setup = false;  // the permissions set-up card

    // Account: the sign-in card's form, the settings window while it is
    // open (it takes the central area) and the what's-new flag.
    settings::AuthForm sign_in;
    std::optional<settings::SettingsWindow> settings_window;
    bool whats_new_open = false;

    // The vertical tab bar's view state the frame touches.
    std::string tab_bar_filter;
    bool tab_bar_holds_keys = false;
    std::optional<std::uint64_t> tab_bar_hovered;
    bool tab_bar_options_open = false;

    // The adoption dialog, open while an offer is present; the frame offers
    // it on its own at most once a run.
    std::optional<agent::convo::AdoptionOffer> adoption;
    bool adoption_auto_checked = false;
    // A move the dialog started, running on the saver's thread.
    struct AdoptionMove {
        agent::convo::AdoptionOffer::Kind kind;
        platform::Receiver<Result<agent::convo::MovedFiles, std::string>> result;
    };
    std::optional<AdoptionMove> adoption_move;

    // Which surfaces are open, in the order they opened; the top holds the
    // keys (see surfaces.hpp).
    OpenSurfaces open_surfaces;
    // A close of a pane whose command still runs, until answered.
    std::optional<CloseConfirm> close_confirm;

    // The keys' holder of this frame, and what the last frame left it from:
    // whether the text field then holding the keys was drawn by the panes.
    KeyHolder key_holder = KeyHolder::Pane;
    bool active_field_in_panes = false;
    bool field_outside_panes = false;
    // The header rows of the views the central panel drew this frame: the
    // status toast stays off them.
    std::vector<pane::Rect> view_headers;
};

// The update hooks of this build: releases from its manifest address (or
// QOV_UPDATE_API) signed by its release key.
update::UpdateHooks default_update_hooks();

// Which environment a fresh App reads; the window passes the process's.
struct AppEnv {
    std::optional<std::string> fake_update;  // QOV_FAKE_UPDATE
    update::UpdateHooks update_hooks = default_update_hooks();
    // What the window's agent sessions run on: the live services in the
    // program, none (or a test's own) in a test's window.
    agent::session::SessionServicesPtr agent_services;
};
AppEnv app_env_from_process();

// Builds the state in this order: the tab configurations (first use writes
// the built-ins), one terminal tab with pane 0, the tools panel, the default
// configuration, the tracked repositories, the tab settings file, the update
// status; the release check is due unless a non-empty fake update stands in
// for it. Never fails: missing or broken files give defaults.
App create_app(const AppEnv& env);

// Once the first frame is on screen: the full conversation sync is queued
// and the due release check starts. Neither draws in the first frame, and
// both load the network library.
void start_after_first_frame(App& app);

// The active tab, with the index kept valid (tabs is never empty).
pane::Tab& active_tab(App& app);
// The focused pane of the active tab, or none.
pane::Pane* focused_pane(App& app);

// "tab_settings.json" in the configuration directory; defaults when missing
// or unreadable.
records::TabSettings read_tab_settings_file();
void write_tab_settings_file(const records::TabSettings& settings);

} // namespace qov::app

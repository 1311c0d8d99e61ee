// app/src/app/frame/app_state.cpp
#include "app/src/app/frame/app_state.hpp"

#include <cstdlib>
#include <utility>

#include "app/src/agent/relay/convo_sync.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/app/frame/update_flow.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/repos/repos.hpp"
#include "app/src/tools/drive.hpp"
#include "platform/src/file_io.hpp"

namespace qov::app {

namespace {

// Builds the window's state from settings and files, starts the work held back until a frame has
// been shown, and finds the active tab and focused pane. The environment is gathered first and
// passed to create_app, which leaves a flag for start_after_first_frame to use up.
constexpr const char* kTabSettingsFile = "tab_settings.json";

} // namespace

AppEnv app_env_from_process() {
    AppEnv env;
    if (const char* fake = std::getenv("QOV_FAKE_UPDATE")) env.fake_update = fake;
    env.agent_services = agent::session::live_session_services();
    return env;
}

records::TabSettings read_tab_settings_file() {
    Result<std::string> text = platform::read_file_text(core::config_dir() / kTabSettingsFile);
    // A file that can't be read and text that doesn't parse both end in defaults, so the caller
    // can't tell them apart.
    if (!text) return {};
    records::ReadResult<records::TabSettings> settings = records::tab_settings_from_json(text.value());
    return settings ? settings.value() : records::TabSettings{};
}

void write_tab_settings_file(const records::TabSettings& settings) {
    // Taking the error code keeps a failed directory creation from throwing; a failed write is
    // dropped as well.
    std::error_code ignored;
    std::filesystem::create_directories(core::config_dir(), ignored);
    (void)platform::write_file_atomic(core::config_dir() / kTabSettingsFile, records::tab_settings_to_json(settings));
}

App create_app(const AppEnv& env) {
    App app;
    tab_configs::TabConfigLoad configs = tab_configs::load_tab_configs();
    app.ws = new_workspace(env.agent_services);
    app.ws.tab_configs = std::move(configs.configs);
    app.tab_config_errors = std::move(configs.errors);
    // The last tab closed opens the default configuration in its place.
    app.ws.open_config = [](Workspace& ws, const tab_configs::LoadedTabConfig& config) {
        // The theme is read when the hook runs, not when it is set. The lambda captures nothing,
        // so it stays valid after app is returned.
        return open_tab_from_config(ws, config, {}, widgets::light_theme());
    };
    // Replaces the whole panel, so the drive and the memory consent must be filled in after it.
    app.tools_panel = tools::tools_panel_from_settings(*core::current_settings());
    app.tools_panel.drive = tools::new_drive_panel(tools::drive_root());
    app.tools_panel.memory.consent = tools::has_memory_consent();
    app.ws.default_tab_config_path = tab_configs::read_default_tab_config();
    app.tracked_repos = repos::load_tracked_repos();
    app.tab_settings = read_tab_settings_file();
    app.repos.refresh_repos = true;
    app.update_hooks = env.update_hooks;
    const bool fake_update = env.fake_update && !env.fake_update->empty();
    if (fake_update) {
        app.update_status.kind = update::UpdateStatus::Kind::Available;
        app.update_status.version = *env.fake_update;
        app.update_status.page_url = update::kDownloadPageUrl;
    } else {
        app.update_check_due = true;
    }
    return app;
}

void start_after_first_frame(App& app) {
    // Once per start: what changed on another machine comes down, what
    // changed here goes up.
    agent::relay::request_full_sync();
    // The exchange clears the flag even when a check is already running, so a second call starts
    // no other check.
    if (!std::exchange(app.update_check_due, false) || app.update_check) return;
    app.update_check = spawn_update_check(app.update_hooks);
    core::request_repaint();
}

pane::Tab& active_tab(App& app) {
    Workspace& ws = app.ws;
    // With 3 tabs, an index of 3 becomes 2. There must be at least one tab, as size() - 1 would
    // wrap round on none.
    if (ws.active_tab >= ws.tabs.size()) ws.active_tab = ws.tabs.size() - 1;
    return ws.tabs[ws.active_tab];
}

pane::Pane* focused_pane(App& app) {
    pane::Tab& tab = active_tab(app);
    // Goes through active_tab so that the index is corrected first. Callers must handle null,
    // which means no pane matched.
    return find_pane(tab.root, tab.focused_pane);
}

} // namespace qov::app

// app/src/app/session_menu/refresh.cpp
#include "app/src/app/session_menu/refresh.hpp"

#include <set>
#include <system_error>

#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/repos/repo_paths.hpp"
#include "app/src/repos/repos.hpp"
#include "app/src/repos/worktree_job.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/paths.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {
namespace fs = std::filesystem;

// Keeps the new-tab menu's lists current and turns finished worktree jobs into tabs, by polling
// channels instead of waiting on them. Each poll function takes at most one message per call and
// returns at once when nothing has arrived, so both are meant to be called repeatedly. A finished
// worktree sets refresh_repos, which the next poll_repo_refresh consumes to start another refresh
// for the directory new_session_directory then gives.
fs::path new_session_directory(const Workspace& ws) {
    if (ws.active_tab < ws.tabs.size()) {
        const pane::Tab& tab = ws.tabs[ws.active_tab];
        if (const pane::Pane* pane = find_pane(tab.root, tab.focused_pane)) return pane->cwd;
    }
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (!error) return cwd;
    if (std::optional<fs::path> home = shell::home_dir()) return *home;
    return "/";
}

void poll_repo_refresh(SessionRefs s) {
    if (s.repos.repo_refresh) {
        platform::RecvResult<repos::RepoRefresh> got = s.repos.repo_refresh->try_recv();
        // A channel that closed without a value is dropped here, so a dead refresh cannot block
        // later ones at the check below.
        if (got.status == platform::RecvStatus::Disconnected) s.repos.repo_refresh.reset();
        if (got.status == platform::RecvStatus::Value) {
            s.repos.repo_refresh.reset();
            // The reference points into got, not the channel, so it stays valid after the reset
            // above.
            repos::RepoRefresh& r = *got.value;
            s.refreshed_dir = std::move(r.dir);
            s.repo_top_level = std::move(r.git_top_level);
            s.ws.default_tab_config_path = std::move(r.default_tab_config);
            s.ws.tab_configs = std::move(r.tab_configs);
            s.tab_config_errors = std::move(r.config_errors);
            s.tracked_repos = std::move(r.tracked_repos);
        }
    }
    if (s.repos.repo_refresh) return;
    const fs::path dir = new_session_directory(s.ws);
    // With no request pending, an unchanged directory ends the poll; an empty refreshed_dir falls
    // through and starts the first refresh.
    if (!s.repos.refresh_repos && s.refreshed_dir && platform::same_path(*s.refreshed_dir, dir)) return;
    // Cleared before the start, so a request made while this refresh runs sets it again and is
    // kept.
    s.repos.refresh_repos = false;
    palette::spawn_repo_refresh(s.repos, dir, std::nullopt);
}

void start_worktree_creation(SessionRefs s, const fs::path& repo) {
    if (s.worktree_job) {
        s.ws.status = "Already creating a worktree…";
        return;
    }
    s.worktree_job.emplace(repos::start_worktree_job(repo));
    // Remembered because the result's tab title needs the repository's folder name.
    s.worktree_repo = repo;
    s.ws.status = "Creating a worktree for " + repos::repo_folder_name(repo) + "…";
}

void poll_worktree_creation(SessionRefs s) {
    if (!s.worktree_job) return;
    platform::RecvResult<WorktreeResult> got = s.worktree_job->try_recv();
    if (got.status == platform::RecvStatus::Disconnected) {
        s.worktree_job.reset();
        s.worktree_repo.reset();
        return;
    }
    if (got.status != platform::RecvStatus::Value) return;
    s.worktree_job.reset();
    // Taken and cleared together, so both job fields are empty on success and failure alike.
    const std::optional<fs::path> repo = std::exchange(s.worktree_repo, std::nullopt);
    WorktreeResult& result = *got.value;
    if (!result) {
        if (s.ws.active_tab >= s.ws.tabs.size()) return;
        pane::Tab& tab = s.ws.tabs[s.ws.active_tab];
        if (pane::Pane* pane = find_pane(tab.root, tab.focused_pane))
            pane->notice = pane::Notice{"worktree failed: " + result.error(), platform::steady_clock().now()};
        return;
    }
    pane::Pane pane = make_command_pane(take_pane_id(s.ws), result->path, std::nullopt, s.ws.agent_services);
    qov::pane::start_agent_in_pane(pane, std::nullopt);
    pane::Tab tab;
    tab.title = (repo ? repos::repo_folder_name(*repo) : std::string("worktree")) + " · " + result->name;
    // The id has to be read before the next line moves the pane away.
    tab.focused_pane = pane.id;
    tab.root = leaf(std::move(pane));
    s.ws.tabs.push_back(std::move(tab));
    s.ws.active_tab = s.ws.tabs.size() - 1;
    s.repos.refresh_repos = true;
}

} // namespace qov::app

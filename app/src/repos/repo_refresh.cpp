// app/src/repos/repo_refresh.cpp
#include "app/src/repos/repo_refresh.hpp"

#include "app/src/repos/repo_paths.hpp"
#include "app/src/repos/repos.hpp"

namespace qov::repos {

// Collects a snapshot of configurations and repositories in one blocking pass, which the thread
// body then sends as a single message, so the receiver gets all its parts together.
RepoRefresh gather_repo_refresh(const std::filesystem::path& session_dir,
                                const std::optional<std::filesystem::path>& repo_to_track) {
    // Must precede load_tracked_repos below, which reads the list this call rewrites.
    if (repo_to_track) track_repo(*repo_to_track);
    RepoRefresh refresh;
    refresh.dir = session_dir;
    tab_configs::TabConfigLoad load = tab_configs::load_tab_configs();
    refresh.tab_configs = std::move(load.configs);
    refresh.config_errors = std::move(load.errors);
    refresh.git_top_level = find_git_toplevel(session_dir);
    // Inside a linked worktree git names the worktree's own folder as top level. The flag tells
    // this case from a directory outside a repository, where git_top_level is empty too.
    if (refresh.git_top_level && is_worktree_path(*refresh.git_top_level)) {
        refresh.git_top_level.reset();
        refresh.is_generated_worktree = true;
    }
    refresh.tracked_repos = load_tracked_repos();
    refresh.default_tab_config = tab_configs::read_default_tab_config();
    return refresh;
}

void repo_refresh_thread(platform::Sender<RepoRefresh> sender, std::filesystem::path session_dir,
                         std::optional<std::filesystem::path> repo_to_track) {
    sender.send(gather_repo_refresh(session_dir, repo_to_track));
}

} // namespace qov::repos

// app/src/repos/repo_refresh.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/tab_configs/store.hpp"
#include "platform/src/channel.hpp"

namespace qov::repos {

// The one message of a repository refresh: everything the
// new-tab menu and the parameter dialog list, gathered off the UI thread.
struct RepoRefresh {
    std::filesystem::path dir;  // the session directory the refresh was started for
    std::vector<tab_configs::LoadedTabConfig> tab_configs;
    std::vector<tab_configs::ConfigError> config_errors;  // per-file read and parse failures
    std::vector<std::filesystem::path> tracked_repos;
    // git top level of `dir`; none outside a repository and inside a
    // worktree this program made (is_generated_worktree then says so).
    std::optional<std::filesystem::path> git_top_level;
    bool is_generated_worktree = false;
    std::optional<std::filesystem::path> default_tab_config;
};

// Gathers a RepoRefresh: tracks `repo_to_track` first when given, loads the
// tab configurations, finds the git top level of `session_dir`, loads the
// tracked repositories and reads the default configuration; then sends it
// (a closed receiver drops it). Blocking; the body of the refresh thread.
RepoRefresh gather_repo_refresh(const std::filesystem::path& session_dir,
                                const std::optional<std::filesystem::path>& repo_to_track);
void repo_refresh_thread(platform::Sender<RepoRefresh> sender, std::filesystem::path session_dir,
                         std::optional<std::filesystem::path> repo_to_track);

} // namespace qov::repos

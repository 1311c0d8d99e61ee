// app/src/repos/repo_refresh.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/records/tab_config.hpp"
#include "platform/src/channel.hpp"

namespace qov::repos {

// Placeholder until tabs and sessions are built: the one message of a
// repository refresh and the thread that sends it.

struct RepoRefresh {
    std::vector<std::pair<std::filesystem::path, records::TabConfig>> tab_configs;
    std::vector<std::pair<std::filesystem::path, std::string>> config_errors;  // per-file parse errors
    std::vector<std::filesystem::path> tracked_repos;
    std::optional<std::filesystem::path> git_top_level;  // of the session directory
    bool is_generated_worktree = false;
    std::optional<std::filesystem::path> default_tab_config;
};

// Adds `repo_to_track` to the tracked list when given, reloads everything and
// sends one RepoRefresh. For now it sends one with nothing loaded.
void repo_refresh_thread(platform::Sender<RepoRefresh> sender, std::filesystem::path session_dir,
                         std::optional<std::filesystem::path> repo_to_track);

} // namespace qov::repos

// app/src/app/session_menu/session_refs.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/app/session_menu/param_dialog.hpp"
#include "app/src/app/workspace.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/repos/worktree_job.hpp"
#include "app/src/tab_configs/store.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/result.hpp"

namespace qov::app {

using repos::WorktreeCreated;
using repos::WorktreeResult;

// The parts of the application state that the session menu's logic reads
// and changes, by reference: the window's App holds them under these names
// (session_refs in the frame builds one). UI thread only.
struct SessionRefs {
    Workspace& ws;  // tabs, pane ids, the status line, tab_configs, default_tab_config_path
    palette::RepoRefreshSlot& repos;  // repo_refresh, refresh_repos
    std::optional<std::filesystem::path>& refreshed_dir;
    std::optional<std::filesystem::path>& repo_top_level;
    std::vector<tab_configs::ConfigError>& tab_config_errors;
    std::vector<std::filesystem::path>& tracked_repos;
    std::optional<platform::Receiver<WorktreeResult>>& worktree_job;
    std::optional<std::filesystem::path>& worktree_repo;
    std::optional<ParamDialog>& config_launch;
    bool light = false;  // the theme in force: a new tab's colour is taken from it
};

} // namespace qov::app

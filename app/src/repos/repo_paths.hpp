// app/src/repos/repo_paths.hpp
#pragma once
#include <filesystem>
#include <string>

#include "app/src/tab_configs/layout.hpp"

namespace qov::repos {

// Small path texts of tracked repositories and worktrees. Pure apart from
// reading the environment; any thread.

// config_dir()/worktrees: one folder per repository, one per worktree.
std::filesystem::path worktrees_dir();

// Whether the path lies in worktrees_dir() (compared component by component
// after lexical normalisation; the folder itself counts).
bool is_worktree_path(const std::filesystem::path& path);

// The last component (invalid UTF-8 replaced; a trailing "/" ignored), or
// "repo" when there is none ("/", "..").
std::string repo_folder_name(const std::filesystem::path& path);

// The path's text with a leading home folder written as "~", whole folder
// names only (shell::tilde_path).
std::string repo_tilde_path(const std::filesystem::path& path);

// HOME, else USERPROFILE, else "." (tab_configs::home_dir_or_dot).
using tab_configs::home_dir_or_dot;

} // namespace qov::repos

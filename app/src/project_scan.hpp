// app/src/project_scan.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/palette/palette_state.hpp"

namespace qov::app {

// The palette's list of project files, built on a background thread.

constexpr std::size_t kProjectFileLimit = 4000;
constexpr std::size_t kPaletteConversationRows = 30;

// Opens and refills the palette (query, selection, conversation and Drive
// rows, an empty file list) and, with a directory, starts a scan whose list
// arrives on `palette.project_scan`; an earlier scan's receiver is dropped.
// UI thread; returns at once.
void spawn_project_scan(palette::PaletteState& palette, const std::optional<std::filesystem::path>& dir);

// The scan thread's body: the files of `dir`, sent once.
void project_scan_thread(platform::Sender<std::vector<std::string>> sender, std::filesystem::path dir);

// Tracked plus untracked-but-not-ignored files from git, sorted by bytes,
// without duplicates, at most kProjectFileLimit; when git gives nothing, a
// breadth-first walk of the tree that skips dot names and dependency and build
// folders, follows no symbolic link and stops at kProjectFileLimit. Paths are
// relative to `dir`, '/'-separated. Blocking.
std::vector<std::string> walk_project_files(const std::filesystem::path& dir);

// git -C <dir> <args...>, with output entries separated by NUL (the callers
// pass -z, so names are listed as they are on disk); none when git cannot
// start or fails.
std::optional<std::vector<std::string>> list_project_files_git(const std::filesystem::path& dir,
                                                               const std::vector<std::string>& args);

} // namespace qov::app

// app/src/palette/project_scan.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/palette/palette_state.hpp"
#include "app/src/repos/repo_refresh.hpp"

namespace qov::palette {

// The palette's list of project files, built on a background thread.

constexpr std::size_t kProjectFileLimit = 4000;
constexpr std::size_t kPaletteConversationRows = 30;

// Opens and refills the palette (scope, query, selection, category,
// conversation and Drive rows, an empty file list) and, with a directory,
// starts a scan whose list arrives on `palette.project_scan`; an earlier
// scan's receiver is dropped. UI thread; returns at once.
void spawn_project_scan(palette::PaletteState& palette, const std::optional<std::filesystem::path>& dir,
                        palette::PaletteScope scope = palette::PaletteScope::Everything);

// The first 30 saved conversations as palette rows.
std::vector<palette::PaletteConversation> palette_conversations();
// While open: the rows are replaced only when their number changed (a
// renamed conversation keeps its old title until the next opening). True
// when they were replaced.
bool refresh_palette_conversations(palette::PaletteState& palette);

// A Drive file's name without its kind suffix (".workflow.json", …).
std::string drive_item_name(const std::filesystem::path& path);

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

// The App's repository-refresh slot: at most one refresh is received.
struct RepoRefreshSlot {
    std::optional<platform::Receiver<repos::RepoRefresh>> repo_refresh;
    bool refresh_repos = false;  // the frame starts a refresh when set
};

// Starts a refresh of `session_dir` (tracking `repo_to_track` first when
// given) and keeps only its receiver. UI thread; returns at once.
void spawn_repo_refresh(RepoRefreshSlot& slot, std::filesystem::path session_dir,
                        std::optional<std::filesystem::path> repo_to_track);

// The user added a repository: a running refresh's result is dropped unread,
// `refresh_repos` is cleared and a new refresh tracks the repository first.
void request_repo_refresh(RepoRefreshSlot& slot, const std::filesystem::path& dir,
                          std::optional<std::filesystem::path> repo_to_track);

} // namespace qov::palette

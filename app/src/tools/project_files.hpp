// app/src/tools/project_files.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/src/tools/explorer.hpp"
#include "app/src/tools/search_in_files.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/folder_watch.hpp"

namespace qov::tools {

// The explorer and the search tab over the project the focused pane works
// in, and the jobs that feed them. Every step runs on the UI thread, takes
// the time from its caller and never waits: it polls receivers and starts
// jobs through the starters, so tests can drive it with a fake clock and
// hand-made channels.

struct SearchState {
    std::string query;
    std::optional<platform::SteadyTime> due;  // the last edit, the debounce's start
    std::string last_search;                  // the trimmed query last started
    bool searching = false;
    bool match_case = false;
    bool regex = false;
    std::optional<platform::Receiver<std::vector<SearchHit>>> rx;
    std::filesystem::path searched_root;  // the folder the running search covers
    std::vector<SearchHit> hits;
    std::set<std::string> collapsed;  // result groups folded by path
};

struct ProjectFiles {
    std::optional<std::filesystem::path> last_cwd;
    std::optional<platform::Receiver<std::filesystem::path>> repo_root_rx;
    ExplorerState explorer;
    SearchState search;
    // The folders the tree shows, watched for entries made or removed by
    // other programs (a shell in a pane); none until the first step.
    std::shared_ptr<platform::FolderWatch> watch;
    std::set<std::filesystem::path> watched;
    // Tried and refused (gone, say): tried again when it is listed again.
    std::set<std::filesystem::path> unwatchable;
};

struct FileJobStarters {
    std::function<platform::Receiver<std::filesystem::path>(std::filesystem::path)> repo_root;
    std::function<platform::Receiver<FolderListing>(std::filesystem::path)> listing;
    std::function<platform::Receiver<std::vector<SearchHit>>(std::filesystem::path, std::string, bool, bool)> search;
    std::function<platform::Receiver<FileOpResult>(FileOp)> file_op;
    std::function<std::shared_ptr<platform::FolderWatch>()> folder_watch;
};
// Detached workers that wake the frame when they send: git for the
// repository's top level, list_folder, run_file_search (stopped once its
// receiver is replaced), run_file_op; and a folder watch that wakes the frame.
FileJobStarters worker_file_jobs();

// The top level of the repository holding `dir`, or `dir` itself.
std::filesystem::path repository_root(const std::filesystem::path& dir);

inline constexpr std::chrono::milliseconds kSearchDebounce{300};
inline constexpr std::size_t kMinSearchBytes = 2;

// The wait after which the frame should look again; zero: at once.
using RepaintAfter = std::optional<std::chrono::milliseconds>;
RepaintAfter sooner(RepaintAfter a, RepaintAfter b);

// Empties listings, expansion, selection, hits and the last search, and
// drops a running search, whose hits belong to the old root.
void reset_explorer(ProjectFiles& files);

// A new working directory is shown at once and its repository's top level
// asked for; only the newest answer is applied. Paths are compared as
// paths ("/a/" is "/a").
RepaintAfter step_working_directory(ProjectFiles& files, const std::filesystem::path& cwd,
                                    const FileJobStarters& jobs);
// Finished listings move into the cache (a job that ended without one lists
// as empty); shown folders without a listing get one started. Listed folders
// are watched (at most 256); one that changed on disk is listed again, at
// most 8 a frame, its old rows shown until the new listing lands.
inline constexpr std::size_t kMaxWatchedFolders = 256;
inline constexpr std::size_t kRelistsPerFrame = 8;
RepaintAfter step_listings(ProjectFiles& files, const FileJobStarters& jobs);

// A finished move to the trash, rename or undo lists its folders again and
// leaves its notice or, when it failed, a Status to show; then the next
// queued one starts. An old notice goes.
struct FileOpsStep {
    RepaintAfter repaint;
    std::optional<ToolsAction> status;
};
FileOpsStep step_file_ops(ProjectFiles& files, const FileJobStarters& jobs, platform::SteadyTime now);

// The box's text changed, or a switch flipped (the same query runs again).
void search_edited(SearchState& search, platform::SteadyTime now);
void flip_search_switch(SearchState& search, bool& flag, platform::SteadyTime now);
// The debounce and the running search: 300 ms after the last edit a
// trimmed query of 2 bytes or more that differs from the last one starts
// a search that replaces any running one; a shorter one empties the hits.
RepaintAfter step_search(ProjectFiles& files, platform::SteadyTime now, const FileJobStarters& jobs);

} // namespace qov::tools

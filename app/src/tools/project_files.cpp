// app/src/tools/project_files.cpp
#include "app/src/tools/project_files.hpp"

#include <algorithm>

#include "app/src/core/background.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/git_command.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::tools {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Keeps the explorer and the file search in step with the working directory by polling background
// jobs once per call. step_working_directory picks the root, first the directory itself and then
// its repository's top level, and a changed root empties the explorer and the search.
// step_listings moves finished folder listings into the cache and follows changes on disk,
// step_file_ops runs queued file operations one at a time, and step_search debounces the query.
// The steps share ProjectFiles, and each returns how soon it wants to be called again. File
// operations feed back into the listings by marking folders stale.
constexpr std::chrono::milliseconds kJobRepaint{60}, kSearchRepaint{100};
constexpr std::chrono::seconds kGitTimeout{10};

void stop_search(SearchState& search) {
    // Dropping the receiver is also how a running search learns to stop: its worker asks the
    // sender whether anyone still wants the hits.
    search.rx.reset();
    search.searching = false;
}

bool is_pending(const ExplorerState& explorer, const fs::path& folder) {
    return std::any_of(explorer.pending_listings.begin(), explorer.pending_listings.end(),
                       [&](const auto& entry) { return entry.first == folder; });
}

// A folder whose listing is still running waits for it, then lists again.
RepaintAfter relist_stale(ExplorerState& explorer, const FileJobStarters& jobs) {
    std::size_t started = 0;
    for (auto it = explorer.stale.begin(); it != explorer.stale.end() && started < kRelistsPerFrame;) {
        // A folder no longer in the cache has no rows to refresh, so its mark is simply dropped.
        if (!explorer.listing_cache.contains(*it)) {
            it = explorer.stale.erase(it);
        } else if (is_pending(explorer, *it)) {
            ++it;
        } else {
            explorer.pending_listings.emplace_back(*it, jobs.listing(*it));
            // Folders skipped above do not use up the budget. With 20 stale folders and none
            // pending, three frames start 8, 8 and 4 listings.
            ++started;
            it = explorer.stale.erase(it);
        }
    }
    return explorer.stale.empty() ? RepaintAfter{} : RepaintAfter{kJobRepaint};
}

// Watches follow the listed and listing folders; a watch starts before its
// folder's listing runs, so nothing made in between is missed.
void sync_watched(ProjectFiles& files) {
    const ExplorerState& explorer = files.explorer;
    std::set<fs::path> wanted;
    for (const auto& [folder, listing] : explorer.listing_cache) wanted.insert(folder);
    for (const auto& [folder, receiver] : explorer.pending_listings) wanted.insert(folder);
    // Unwatching comes first, so the places it frees under kMaxWatchedFolders can go to new
    // folders in the loop below.
    for (auto it = files.watched.begin(); it != files.watched.end();) {
        if (wanted.contains(*it)) {
            ++it;
            continue;
        }
        files.watch->unwatch(*it);
        it = files.watched.erase(it);
    }
    for (const fs::path& folder : wanted) {
        if (files.watched.size() >= kMaxWatchedFolders) break;
        // Without the unwatchable set, a refused folder would be tried again on every step.
        if (files.watched.contains(folder) || files.unwatchable.contains(folder)) continue;
        if (files.watch->watch(folder)) files.watched.insert(folder);
        else files.unwatchable.insert(folder);
    }
}

} // namespace

// Blocks until git answers or the timeout passes, so it belongs on a worker. A failed run, a
// non-zero exit or empty output all give back dir.
fs::path repository_root(const fs::path& dir) {
    Result<platform::CapturedRun> run =
        platform::run_captured(platform::git_spawn_options(dir, {"rev-parse", "--show-toplevel"}), kGitTimeout);
    if (!run || run->exit_code != 0) return dir;
    const std::string top(platform::trim_ascii(core::lossy_utf8(run->out)));
    return top.empty() ? dir : fs::path(top);
}

FileJobStarters worker_file_jobs() {
    FileJobStarters jobs;
    jobs.repo_root = [](fs::path dir) {
        return core::spawn_job([dir = std::move(dir)] { return repository_root(dir); }, "repo_root");
    };
    jobs.listing = [](fs::path dir) {
        return core::spawn_job([dir = std::move(dir)] { return list_folder(dir); }, "tree_list");
    };
    // The callback only wakes the frame; which folders changed is read later, on the UI thread, by
    // step_listings.
    jobs.folder_watch = [] { return std::make_shared<platform::FolderWatch>([] { core::request_repaint(); }); };
    jobs.file_op = [](FileOp op) {
        return core::spawn_job([op = std::move(op)] { return run_file_op(op); }, "file_op");
    };
    jobs.search = [](fs::path dir, std::string pattern, bool match_case, bool regex) {
        // Makes its own channel because the search needs the sender while it runs, to check that
        // it is still wanted.
        auto [sender, receiver] = platform::make_channel<std::vector<SearchHit>>();
        platform::spawn_detached(
            [sender = std::move(sender), dir = std::move(dir), pattern = std::move(pattern), match_case, regex] {
                // Sent before the repaint request, so the frame that wakes finds the hits waiting.
                sender.send(run_file_search(dir, pattern, match_case, regex, [&sender] { return sender.is_wanted(); }));
                core::request_repaint();
            },
            "file_search");
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(receiver);
    };
    return jobs;
}

// No value means no wish to be called, not zero: none and 60 ms give 60 ms, while 0 and 60 ms give
// 0.
RepaintAfter sooner(RepaintAfter a, RepaintAfter b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

void reset_explorer(ProjectFiles& files) {
    ExplorerState& explorer = files.explorer;
    forget_listings(explorer);
    explorer.expanded.clear();
    explorer.selected.reset();
    files.search.hits.clear();
    // Lets the same query run again under the new root. search.due is left alone, so an edit still
    // in its debounce runs there too.
    files.search.last_search.clear();
    stop_search(files.search);
}

RepaintAfter step_working_directory(ProjectFiles& files, const fs::path& cwd, const FileJobStarters& jobs) {
    RepaintAfter repaint;
    if (!files.last_cwd || !platform::same_path(*files.last_cwd, cwd)) {
        files.last_cwd = cwd;
        // Replacing the receiver discards the answer for the previous directory, which could
        // otherwise set the wrong root.
        files.repo_root_rx = jobs.repo_root(cwd);
        if (!platform::same_path(files.explorer.root, cwd)) {
            files.explorer.root = cwd;
            reset_explorer(files);
        }
    }
    if (!files.repo_root_rx) return repaint;
    platform::RecvResult<fs::path> got = files.repo_root_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return kJobRepaint;
    files.repo_root_rx.reset();
    // For /repo/src the root is first /repo/src and becomes /repo once git has answered. A job
    // that ended without an answer leaves the directory as the root.
    if (got && !platform::same_path(*got, files.explorer.root)) {
        files.explorer.root = std::move(*got);
        reset_explorer(files);
    }
    return 0ms;
}

RepaintAfter step_listings(ProjectFiles& files, const FileJobStarters& jobs) {
    ExplorerState& explorer = files.explorer;
    RepaintAfter repaint;
    auto& pending = explorer.pending_listings;
    for (auto it = pending.begin(); it != pending.end();) {
        platform::RecvResult<FolderListing> got = it->second.try_recv();
        if (got.status == platform::RecvStatus::Empty) {
            ++it;
            continue;
        }
        // The empty listing after a failed job still marks the folder as listed.
        explorer.listing_cache[it->first] = got ? std::move(*got) : FolderListing{{}, it->first};
        // A listing that landed gives a refused folder another chance in sync_watched below.
        files.unwatchable.erase(it->first);
        ++explorer.revision;
        it = pending.erase(it);
        repaint = 0ms;
    }
    (void)shown_rows(explorer);
    if (!explorer.unlisted.empty()) {
        for (const fs::path& folder : explorer.unlisted) pending.emplace_back(folder, jobs.listing(folder));
        ++explorer.revision;
    }
    // Created on the first step that has a starter for it. Without one the listings still work,
    // but changes made by other programs go unnoticed.
    if (!files.watch && jobs.folder_watch) files.watch = jobs.folder_watch();
    if (files.watch) {
        for (const fs::path& folder : files.watch->take_changed())
            if (explorer.listing_cache.contains(folder)) explorer.stale.insert(folder);
    }
    repaint = sooner(repaint, relist_stale(explorer, jobs));
    if (files.watch) sync_watched(files);
    return sooner(repaint, pending.empty() ? RepaintAfter{} : RepaintAfter{kJobRepaint});
}

namespace {

std::string entry_name(const fs::path& path) { return core::lossy_utf8(path.filename().native()); }

// A folder moved away takes its listings (and so its watches) with it.
void forget_listings_under(ExplorerState& explorer, const fs::path& folder) {
    // Compares whole path components: for /a/b it drops /a/b and /a/b/c but keeps /a/bc.
    std::erase_if(explorer.listing_cache, [&](const auto& entry) {
        return std::mismatch(folder.begin(), folder.end(), entry.first.begin(), entry.first.end()).first == folder.end();
    });
    ++explorer.revision;
}

std::optional<ToolsAction> take_file_op(ExplorerState& explorer, const FileOpResult& result,
                                        platform::SteadyTime now) {
    const FileOp& op = result.op;
    const std::string name = entry_name(op.path);
    // The folders it touched list again; the rows shown stay until they do.
    explorer.stale.insert(op.path.parent_path());
    if (op.kind == FileOp::Kind::Rename) explorer.stale.insert(op.target.parent_path());
    // A failed operation keeps the listings, as the folder may still be in place. A restore brings
    // something back, so there is nothing to forget.
    if (!result.error && op.kind != FileOp::Kind::Restore) forget_listings_under(explorer, op.path);
    const auto status = [](std::string text) { return ToolsAction{ToolsAction::Kind::Status, std::move(text), {}, 0}; };
    switch (op.kind) {
    case FileOp::Kind::Trash:
        if (result.error) return status("Could not move " + name + " to the trash: " + *result.error);
        if (explorer.selected == op.path) explorer.selected.reset();
        explorer.notice = ExplorerNotice{"Moved " + name + " to the trash", result.trashed, now};
        return std::nullopt;
    case FileOp::Kind::Rename:
        if (result.error) return status("Could not rename to \u201c" + entry_name(op.target) + "\u201d: " + *result.error);
        // The selection follows the renamed entry; any other selection is left as it was.
        if (explorer.selected == op.path) explorer.selected = op.target;
        return std::nullopt;
    case FileOp::Kind::Restore:
        if (result.error) return status("Could not restore " + name + ": " + *result.error);
        explorer.selected = op.path;
        explorer.notice = ExplorerNotice{"Restored " + name, std::nullopt, now};
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

FileOpsStep step_file_ops(ProjectFiles& files, const FileJobStarters& jobs, platform::SteadyTime now) {
    ExplorerState& explorer = files.explorer;
    FileOpsStep step;
    if (explorer.op_rx) {
        platform::RecvResult<FileOpResult> got = explorer.op_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) {
            step.repaint = kJobRepaint;
        } else {
            // Copied before running_op is emptied, because the fallback result below still needs
            // to name the operation. op_rx and running_op are set and cleared together.
            const FileOp op = *explorer.running_op;
            explorer.op_rx.reset();
            explorer.running_op.reset();
            step.status = take_file_op(explorer, got ? std::move(*got) : FileOpResult{op, "the job ended early", {}}, now);
            step.repaint = 0ms;
        }
    }
    // Reached in the same step that finished the previous operation, so the queue moves on without
    // an idle frame. With one running at a time, operations keep their queued order.
    if (!explorer.running_op && !explorer.queued_ops.empty() && jobs.file_op) {
        explorer.running_op = std::move(explorer.queued_ops.front());
        explorer.queued_ops.pop_front();
        explorer.op_rx = jobs.file_op(*explorer.running_op);
        step.repaint = sooner(step.repaint, kJobRepaint);
    }
    if (explorer.notice) {
        const auto age = now - explorer.notice->shown;
        if (age >= kExplorerNoticeLife) explorer.notice.reset();
        else step.repaint = sooner(step.repaint, std::chrono::ceil<std::chrono::milliseconds>(kExplorerNoticeLife - age));
    }
    return step;
}

// Each edit restarts the wait: with edits at 0 and 200 ms, the search starts after 500 ms, not
// 300.
void search_edited(SearchState& search, platform::SteadyTime now) { search.due = now; }

void flip_search_switch(SearchState& search, bool& flag, platform::SteadyTime now) {
    flag = !flag;
    // The query text itself did not change, so step_search would skip it as already searched if
    // this stayed.
    search.last_search.clear();
    search.due = now;
}

RepaintAfter step_search(ProjectFiles& files, platform::SteadyTime now, const FileJobStarters& jobs) {
    SearchState& search = files.search;
    RepaintAfter repaint;
    if (search.due && now - *search.due > kSearchDebounce) {
        search.due.reset();
        const std::string query(platform::trim_ascii(search.query));
        // Counted in bytes, not characters: a lone "é" is two bytes in UTF-8 and is searched, a
        // lone "e" is not.
        if (query.size() < kMinSearchBytes) {
            search.hits.clear();
            search.last_search.clear();
            stop_search(search);
        } else if (query != search.last_search) {
            search.last_search = query;
            search.searching = true;
            search.searched_root = files.explorer.root;
            search.rx = jobs.search(files.explorer.root, query, search.match_case, search.regex);
        }
    } else if (search.due) {
        repaint = kSearchRepaint;
    }
    if (!search.rx) return repaint;
    platform::RecvResult<std::vector<SearchHit>> got = search.rx->try_recv();
    // The earlier hits stay on show until the new ones arrive.
    if (got.status == platform::RecvStatus::Empty) return sooner(repaint, kSearchRepaint);
    // Hits are paths under the root they were searched in: another root's are no use.
    if (got && platform::same_path(search.searched_root, files.explorer.root)) {
        search.hits = std::move(*got);
        search.collapsed.clear();
    }
    // Also reached when the job ended without hits to give; the previous ones then remain and only
    // the searching state ends.
    stop_search(search);
    return repaint;
}

} // namespace qov::tools

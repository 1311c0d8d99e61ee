// app/src/tools/project_files.cpp
#include "app/src/tools/project_files.hpp"

#include <algorithm>

#include "app/src/core/background.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::tools {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kJobRepaint{60}, kSearchRepaint{100};
constexpr std::chrono::seconds kGitTimeout{10};

void stop_search(SearchState& search) {
    search.rx.reset();
    search.searching = false;
}

} // namespace

fs::path repository_root(const fs::path& dir) {
    platform::SpawnOptions options;
    options.argv = {"git", "-C", dir.string(), "rev-parse", "--show-toplevel"};
    options.stdin_mode = platform::StdioMode::Null;
    Result<platform::CapturedRun> run = platform::run_captured(options, kGitTimeout);
    if (!run || run->exit_code != 0) return dir;
    const std::string top(platform::trim_ascii(app::lossy_utf8(run->out)));
    return top.empty() ? dir : fs::path(top);
}

FileJobStarters worker_file_jobs() {
    FileJobStarters jobs;
    jobs.repo_root = [](fs::path dir) {
        return app::spawn_job([dir = std::move(dir)] { return repository_root(dir); }, "repo_root");
    };
    jobs.listing = [](fs::path dir) {
        return app::spawn_job([dir = std::move(dir)] { return list_folder(dir); }, "tree_list");
    };
    jobs.search = [](fs::path dir, std::string pattern, bool match_case, bool regex) {
        auto [sender, receiver] = platform::make_channel<std::vector<SearchHit>>();
        platform::spawn_detached(
            [sender = std::move(sender), dir = std::move(dir), pattern = std::move(pattern), match_case, regex] {
                sender.send(run_file_search(dir, pattern, match_case, regex, [&sender] { return sender.is_wanted(); }));
                app::request_repaint();
            },
            "file_search");
        return std::move(receiver);
    };
    return jobs;
}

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
    files.search.last_search.clear();
}

RepaintAfter step_working_directory(ProjectFiles& files, const fs::path& cwd, const FileJobStarters& jobs) {
    RepaintAfter repaint;
    if (!files.last_cwd || *files.last_cwd != cwd) {
        files.last_cwd = cwd;
        files.repo_root_rx = jobs.repo_root(cwd);
        if (files.explorer.root != cwd) {
            files.explorer.root = cwd;
            reset_explorer(files);
        }
    }
    if (!files.repo_root_rx) return repaint;
    platform::RecvResult<fs::path> got = files.repo_root_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return kJobRepaint;
    files.repo_root_rx.reset();
    if (got && *got != files.explorer.root) {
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
        explorer.listing_cache[it->first] = got ? std::move(*got) : FolderListing{{}, it->first};
        ++explorer.revision;
        it = pending.erase(it);
        repaint = 0ms;
    }
    (void)shown_rows(explorer);
    if (!explorer.unlisted.empty()) {
        for (const fs::path& folder : explorer.unlisted) pending.emplace_back(folder, jobs.listing(folder));
        ++explorer.revision;
    }
    return sooner(repaint, pending.empty() ? RepaintAfter{} : RepaintAfter{kJobRepaint});
}

void search_edited(SearchState& search, platform::SteadyTime now) { search.due = now; }

void flip_search_switch(SearchState& search, bool& flag, platform::SteadyTime now) {
    flag = !flag;
    search.last_search.clear();
    search.due = now;
}

RepaintAfter step_search(ProjectFiles& files, platform::SteadyTime now, const FileJobStarters& jobs) {
    SearchState& search = files.search;
    RepaintAfter repaint;
    if (search.due && now - *search.due > kSearchDebounce) {
        search.due.reset();
        const std::string query(platform::trim_ascii(search.query));
        if (query.size() < kMinSearchBytes) {
            search.hits.clear();
            search.last_search.clear();
            stop_search(search);
        } else if (query != search.last_search) {
            search.last_search = query;
            search.searching = true;
            search.rx = jobs.search(files.explorer.root, query, search.match_case, search.regex);
        }
    } else if (search.due) {
        repaint = kSearchRepaint;
    }
    if (!search.rx) return repaint;
    platform::RecvResult<std::vector<SearchHit>> got = search.rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return sooner(repaint, kSearchRepaint);
    if (got) {
        search.hits = std::move(*got);
        search.collapsed.clear();
    }
    stop_search(search);
    return repaint;
}

} // namespace qov::tools

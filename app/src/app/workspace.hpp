// app/src/app/workspace.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/src/pane/pane.hpp"
#include "app/src/review/review_page.hpp"
#include "app/src/tab_configs/store.hpp"

namespace qov::app {

struct Workspace;

// What the worker that looks for a repository's root hands the frame.
struct ReviewOpening {
    project::RepoRootResult root;
    std::filesystem::path directory;
    std::optional<std::filesystem::path> file;  // shown once the page is open
    std::uint32_t line = 1;                     // of that file
    bool plain_fallback = false;                // no repository: a page that never loads
};

// Opens a configuration that needs no parameters as a new active tab; false
// when none opened (its layout resolves to nothing).
using TabConfigOpener = std::function<bool(Workspace&, const tab_configs::LoadedTabConfig&)>;

// The application's share of state that the tab and pane operations work
// on; the window's App holds one. UI thread only.
struct Workspace {
    std::vector<pane::Tab> tabs;  // tab-bar order; never empty after new_workspace
    std::size_t active_tab = 0;
    std::uint64_t next_pane_id = 0;                    // ids are never reused
    std::map<std::uint64_t, std::uint64_t> replaced_panes;  // failed worker pane → its substitute
    std::optional<std::string> status;
    std::optional<std::uint64_t> renaming;
    std::string rename_text;
    bool rename_focus = false;
    std::optional<review::ReviewPage> review;
    std::optional<platform::Receiver<ReviewOpening>> review_opening;  // the newest request only
    // Review roots whose language support was switched on, for this run: a
    // page opened on one again switches it on by itself.
    std::set<std::filesystem::path> review_language_roots;
    std::vector<tab_configs::LoadedTabConfig> tab_configs;  // sorted by name
    std::optional<std::filesystem::path> default_tab_config_path;
    // How close_pane opens the default configuration in place of the last
    // tab (the window sets the session menu's); unset, or when it opens
    // nothing, a plain terminal tab takes the place.
    TabConfigOpener open_config;
    std::optional<std::uint64_t> details_pane;
    // Every new pane lends these to its agents: the window's live services,
    // or none in a test's workspace.
    agent::session::SessionServicesPtr agent_services;
};

// One terminal tab holding pane 0; the counter then stands at 1.
Workspace new_workspace(agent::session::SessionServicesPtr agent_services = {});

} // namespace qov::app

// app/src/app/workspace.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/src/app/pane.hpp"
#include "app/src/records/tab_config.hpp"
#include "app/src/review/review_page.hpp"

namespace qov::app {

// Placeholder until tab configurations are loaded by their own subsystem: a
// configuration with the file it came from.
struct LoadedTabConfig {
    std::filesystem::path path;
    records::TabConfig config;
};

// The application's share of state that the tab and pane operations work
// on; the window's App holds one. UI thread only.
struct Workspace {
    std::vector<Tab> tabs;  // tab-bar order; never empty after new_workspace
    std::size_t active_tab = 0;
    std::uint64_t next_pane_id = 0;                    // ids are never reused
    std::map<std::uint64_t, std::uint64_t> replaced_panes;  // failed worker pane → its substitute
    std::optional<std::string> status;
    std::optional<std::uint64_t> renaming;
    std::string rename_text;
    bool rename_focus = false;
    std::optional<review::ReviewPage> review;
    std::vector<LoadedTabConfig> tab_configs;
    std::optional<std::filesystem::path> default_tab_config_path;
    std::optional<std::uint64_t> details_pane;
};

// One terminal tab holding pane 0; the counter then stands at 1.
Workspace new_workspace();

} // namespace qov::app

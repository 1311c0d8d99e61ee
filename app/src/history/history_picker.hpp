// app/src/history/history_picker.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qov::history {

// Placeholder until the history picker is built: its per-pane state and the
// loader a pane hands its own commands to. The real loader adds the newest
// shell-history lines and recent prompts and removes duplicates.

struct HistoryEntry {
    std::string text;
    std::uint64_t time = 0;  // seconds since the epoch
};

struct HistoryPicker {
    std::vector<HistoryEntry> entries;
    std::size_t selection = 0;
    std::optional<std::string> query;
    bool open = false;
};

inline std::vector<HistoryEntry> load_history_entries(
    const std::vector<std::pair<std::string, std::uint64_t>>& pane_commands,
    const std::vector<std::pair<std::string, std::uint64_t>>& /*prompts*/) {
    std::vector<HistoryEntry> entries;
    for (const auto& [text, time] : pane_commands) entries.push_back({text, time});
    return entries;
}

} // namespace qov::history

// app/src/pane/conversation_rows.hpp
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/src/agent/convo/store.hpp"

namespace qov::pane {

// The rows of the pane's conversation picker ("/conversations"), which the
// tools panel's conversations tab lists too.

struct ConversationPickerRow {
    std::filesystem::path path;
    std::string title;
    std::string when;  // "just now", "5 minutes ago", …
};

inline constexpr std::size_t kPickerEntries = 50;

// The first 50 entries whose lower-cased title holds the lower-cased query.
std::vector<ConversationPickerRow> conversation_picker_rows(const std::vector<agent::convo::ConversationEntry>& entries,
                                                           const std::string& query,
                                                           std::chrono::system_clock::time_point now);

} // namespace qov::pane

// app/src/pane/conversation_rows.cpp
#include "app/src/pane/conversation_rows.hpp"

#include <algorithm>

#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"

namespace qov::pane {

// Filters conversation entries by title, ignoring case, and turns the matches into display rows in
// their original order, with ages measured against `now`.
std::vector<ConversationPickerRow> conversation_picker_rows(const std::vector<agent::convo::ConversationEntry>& entries,
                                                           const std::string& query,
                                                           std::chrono::system_clock::time_point now) {
    const std::string lowered = platform::lower_unicode(query);
    std::vector<ConversationPickerRow> rows;
    // The limit counts entries examined, not rows found: with 80 entries, a query searches indexes
    // 0 to 49. An empty query keeps them all.
    for (std::size_t i = 0; i < std::min(entries.size(), kPickerEntries); ++i) {
        const agent::convo::ConversationEntry& entry = entries[i];
        if (!lowered.empty() && platform::lower_unicode(entry.title).find(lowered) == std::string::npos) continue;
        rows.push_back({entry.path, entry.title, core::format_time_ago(entry.updated, now)});
    }
    return rows;
}

} // namespace qov::pane

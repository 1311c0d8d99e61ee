// app/src/agent/session/compaction.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/relay/wire_message.hpp"
#include "app/src/records/chat_item.hpp"

namespace qov::agent::session {

// Local compaction: the model's history shrinks to its first message, one
// checklist summary built from the transcript, and the last few messages.
// The transcript itself is never changed. Pure; UI thread in practice.

// Histories of this many messages or fewer are left alone.
inline constexpr std::size_t kCompactAtMost = 12;

// The checklist: goal, user requests, changed files, commands, errors and,
// with a non-blank focus, the focus the user asked for.
std::string compaction_summary(const std::vector<records::ChatItem>& items, std::string_view goal,
                               const std::optional<std::string>& focus);

// The first message, a user message holding `summary`, and the last ten
// messages without a leading tool exchange half. Unchanged when the history
// has kCompactAtMost messages or fewer.
std::vector<relay::WireMessage> compacted_history(const std::vector<relay::WireMessage>& history, std::string summary);

} // namespace qov::agent::session

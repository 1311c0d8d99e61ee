// app/src/agent/conversations.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qov::agent {

// Placeholder until the conversation store is built: only what the
// application shell calls, with the contract it relies on.

// One row of the saved-conversation list.
struct ConversationEntry {
    std::filesystem::path path;  // its identity
    std::string title;
    std::chrono::system_clock::time_point updated_at;
};

// The cached list of the current account's saved conversations, at once; the
// real store refreshes it in the background. Empty for now.
std::vector<ConversationEntry> list_conversations();

// Moves conversations saved before per-account folders existed into the
// account folder; run once by the first data_dir call. Does nothing for now.
void migrate_legacy_conversations(const std::filesystem::path& data_dir);

} // namespace qov::agent

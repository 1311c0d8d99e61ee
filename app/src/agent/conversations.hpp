// app/src/agent/conversations.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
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

// The store calls made at sign-in and sign-out; for now they are only
// recorded, for the store to act on once it exists. Any thread.
void set_current_account(std::optional<std::string> account_id);
void request_full_sync();
void reset_conversation_sync();  // drops the queued uploads
// The saved-conversation list belongs to the old account after a sign-out.
void invalidate_conversation_list();

struct StoreCalls {
    std::optional<std::string> current_account{};
    int full_syncs = 0;
    int sync_resets = 0;
    int list_invalidations = 0;
};
StoreCalls recorded_store_calls();

} // namespace qov::agent

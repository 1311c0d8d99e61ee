// app/src/agent/conversations.cpp
#include "app/src/agent/conversations.hpp"

#include <mutex>

namespace qov::agent {

// Stands in for the conversation store: the list is empty, migration does nothing, and the sign-in
// and sign-out calls are only noted. They share one record behind one mutex, and
// recorded_store_calls returns a copy made under the lock, which later calls do not change.
std::vector<ConversationEntry> list_conversations() { return {}; }

void migrate_legacy_conversations(const std::filesystem::path&) {}

namespace {

std::mutex store_calls_mutex;
StoreCalls store_calls;

} // namespace

void set_current_account(std::optional<std::string> account_id) {
    std::lock_guard lock(store_calls_mutex);
    store_calls.current_account = std::move(account_id);
}

void request_full_sync() {
    std::lock_guard lock(store_calls_mutex);
    ++store_calls.full_syncs;
}

void reset_conversation_sync() {
    std::lock_guard lock(store_calls_mutex);
    ++store_calls.sync_resets;
}

void invalidate_conversation_list() {
    std::lock_guard lock(store_calls_mutex);
    ++store_calls.list_invalidations;
}

StoreCalls recorded_store_calls() {
    std::lock_guard lock(store_calls_mutex);
    return store_calls;
}

} // namespace qov::agent

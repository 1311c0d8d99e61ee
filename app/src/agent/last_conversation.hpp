// app/src/agent/last_conversation.hpp
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>

namespace qov::agent {

// The account's last conversation, cached in memory until the store keeps it
// on disk. Any thread.
struct LastConversation {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

inline LastConversation& last_conversation_cache() {
    static LastConversation cache;
    return cache;
}

inline void set_last_conversation(const std::filesystem::path& path) {
    auto& cache = last_conversation_cache();
    std::lock_guard lock(cache.mutex);
    cache.path = path;
}

inline void clear_last_conversation() {
    auto& cache = last_conversation_cache();
    std::lock_guard lock(cache.mutex);
    cache.path.reset();
}

inline std::optional<std::filesystem::path> cached_last_conversation() {
    auto& cache = last_conversation_cache();
    std::lock_guard lock(cache.mutex);
    return cache.path;
}

} // namespace qov::agent

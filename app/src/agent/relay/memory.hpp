// app/src/agent/relay/memory.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>


namespace qov::agent::relay {

// The client of the relay's shared project memory: short notes per project,
// shared by every agent and user of that project. Each request blocks for at
// most its own time-out, never retries, keeps no state and carries the
// session header when a token exists. Worker threads only, except
// preview_line and relative_age.

struct MemoryItem {
    std::string id{};
    std::string project_id{};
    std::string note{};
    std::string author{};
    std::uint64_t created_at = 0;  // seconds since 1970
    bool pinned = false;
    std::string mem_type{};
    // How well the note matched, in percent; 0 when the relay gave no score.
    std::uint8_t score = 0;
    bool operator==(const MemoryItem&) const = default;
};

// An object (each key optional, unknown keys ignored) or an array of the
// seven fields in order; none for a wrongly typed field or any other value.
// An object's "score" (a fraction up to 1, or a percentage up to 100) is
// read when it is a number in range and ignored otherwise.
std::optional<MemoryItem> memory_item_from_json(const nlohmann::json& value);

struct DeleteOutcome {
    std::uint32_t deleted = 0;
    bool delete_conversations = false;  // the relay asks to drop local conversations too
    bool operator==(const DeleteOutcome&) const = default;
};

// Texts for the agent; failures in angle brackets.
std::string recall_memories(const std::string& project_id);
std::string remember_memory(const std::string& project_id, const std::string& author, const std::string& note);

std::vector<MemoryItem> list_memories(const std::string& project_id);  // empty on any failure
// The same telling a failure (none: no answer, an error status, no "items"
// array) from a project without notes.
std::optional<std::vector<MemoryItem>> fetch_memories(const std::string& project_id);
bool update_memory(const std::string& id, const std::optional<std::string>& content, std::optional<bool> pinned);
std::optional<DeleteOutcome> delete_memory(const std::string& id);
std::optional<DeleteOutcome> delete_all_memories();

// Writes "memories_export.jsonl" beside the account's conversations folder:
// the file and the number of notes in it; none when the list failed or the
// file could not be written.
struct MemoryExport {
    std::filesystem::path path;
    std::size_t count = 0;
    bool operator==(const MemoryExport&) const = default;
};
std::optional<MemoryExport> export_memories(const std::string& project_id);

// White space collapsed; over `width` characters cut and ended with "…".
std::string preview_line(std::string_view text, std::size_t width);
// "just now", "5 mins ago", "1 hr ago", "13 days ago", "2 weeks ago"; empty for t ≤ 0.
std::string relative_age(std::uint64_t created_at);
std::string relative_age_at(std::uint64_t created_at, std::int64_t now_seconds);

} // namespace qov::agent::relay

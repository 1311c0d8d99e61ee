// app/src/agent/turn/tool_records.hpp
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/records/chat_item.hpp"

namespace qov::agent::turn {

// The records the turn and the tool executors exchange through TurnServices,
// and the texts the engine writes from them for the model. Pure, any thread.

struct PatchEdit {
    std::string old_string;
    std::string new_string;
};

// The call's `edits`: each element's two strings (empty when missing or not
// strings); anything but an array gives no edits.
std::vector<PatchEdit> patch_edits_arg(const nlohmann::json& args);

using records::DiffLine;

// One changed block between the common head and tail, at most one line of
// context on each side; at most 60 records, then "…".
struct LineDiff {
    std::vector<DiffLine> lines;
    std::uint32_t adds = 0;
    std::uint32_t dels = 0;
};
constexpr std::size_t kDiffRecords = 60;

struct AwaitOutcome {
    bool exited = false;
    std::int32_t exit_code = 0;  // when exited
    bool matched = false;
    std::string output;  // the whole kept output at that moment
};

// A call's `timeout_ms`: default 30 s, at most 600 s.
std::chrono::milliseconds await_time_limit(std::optional<std::uint64_t> timeout_ms);

struct JobRow {
    std::uint64_t id = 0;
    std::string command;
    bool exited = false;
    std::int32_t exit_code = 0;
    std::uint64_t age_seconds = 0;
    std::string cwd;
};

// The texts the model reads for these tools.
std::string job_started_text(std::uint64_t id, const std::filesystem::path& cwd);
std::string await_answer(std::uint64_t id, std::chrono::milliseconds wait, const AwaitOutcome& outcome);
std::string process_list_text(const std::vector<JobRow>& rows);

} // namespace qov::agent::turn

/*
 * Turns tool-call arguments into checked values and job results into the plain text the model
 * reads back. Argument readers never fail on odd input: a wrong shape gives an empty list and a
 * missing or oversized time gives a bounded one. The text builders depend only on their
 * parameters, and the wait passed to await_answer is printed as given, so it should be the limit
 * that was really applied.
 */
#include "app/src/agent/turn/tool_records.hpp"

#include <nlohmann/json.hpp>

#include "app/src/agent/text/tool_text.hpp"
#include "app/src/agent/text/turn_text.hpp"

namespace qov::agent::turn {
namespace {

constexpr std::chrono::milliseconds kAwaitDefault{30'000};
constexpr std::chrono::milliseconds kAwaitLimit{600'000};

} // namespace

std::vector<PatchEdit> patch_edits_arg(const nlohmann::json& args) {
    std::vector<PatchEdit> edits;
    if (!args.is_object()) return edits;
    auto list = args.find("edits");
    if (list == args.end() || !list->is_array()) return edits;
    // An element lacking both strings still adds an edit of two empty strings, so edit positions
    // match the array's.
    for (const nlohmann::json& element : *list)
        edits.push_back({text::text_arg(element, "old_string").value_or(""), text::text_arg(element, "new_string").value_or("")});
    return edits;
}

std::chrono::milliseconds await_time_limit(std::optional<std::uint64_t> timeout_ms) {
    if (!timeout_ms) return kAwaitDefault;
    // Compared while still unsigned: a huge value cast to int64 first could turn negative and slip
    // under the limit. 900,000 gives 600,000; 0 stays 0.
    if (*timeout_ms >= static_cast<std::uint64_t>(kAwaitLimit.count())) return kAwaitLimit;
    return std::chrono::milliseconds(static_cast<std::int64_t>(*timeout_ms));
}

std::string job_started_text(std::uint64_t id, const std::filesystem::path& cwd) {
    const std::string number = std::to_string(id);
    return "job_id=" + number + " started in " + text::path_text(cwd) + "\nIt is running now. Use await_command(job_id=" +
           number + ", pattern=\"<readiness line>\") to wait for it, process_list to see it, process_kill to stop it.";
}

std::string await_answer(std::uint64_t id, std::chrono::milliseconds wait, const AwaitOutcome& outcome) {
    const std::string number = std::to_string(id);
    const std::string ms = std::to_string(wait.count());
    std::string header;
    // Exit is tested first, so a job that matched and then ended reports its exit code.
    if (outcome.exited) header = "job " + number + " exited, exit_code=" + std::to_string(outcome.exit_code);
    else if (outcome.matched) header = "job " + number + " is running; matched pattern after " + ms + "ms budget";
    else
        header = "job " + number + " is STILL RUNNING (no match within " + ms +
                 "ms) — this is not a failure; await again or move on";
    return header + "\n" + outcome.output;
}

std::string process_list_text(const std::vector<JobRow>& rows) {
    if (rows.empty()) return "<no background jobs>";
    std::string text;
    for (const JobRow& row : rows) {
        if (!text.empty()) text += '\n';
        const std::string state = row.exited ? "exited(" + std::to_string(row.exit_code) + ")" : "running";
        text += "job " + std::to_string(row.id) + "  " + state + "  " + std::to_string(row.age_seconds) + "s  " +
                row.cwd + "  " + row.command;
    }
    return text;
}

} // namespace qov::agent::turn

// app/src/agent/turn/branches.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/turn/dispatch.hpp"
#include "app/src/agent/text/tool_text.hpp"

namespace qov::agent::turn {

// The dispatch's branches, one file per family of tools. Each takes the
// call's parsed arguments, sends its own card events and returns the text
// for the model. Internal to the turn engine.

// Where a call acts: "on this machine", or "on {host}" for the calls an SSH
// conversation sends to its host (reads, changes, foreground commands).
std::string call_place(const std::string& name, const nlohmann::json& args, const TurnRequest& request);

struct Branch {
    TurnRequest& request;
    const TurnServices& services;
    const ApprovalContext& approvals;
    const TurnEventSender& events;
    DispatchState& state;
    std::string call_id{};                      // named by every event of the call
    std::optional<relay::WireImage> pending_image{};  // sent after this call's tool message
    bool skip_bookkeeping = false;              // a skipped repeat changed nothing
    bool answered_from_cache = false;           // a pointer to an earlier read, not a read
    bool row_shown = false;                     // a ToolStarted went out for this call
    std::optional<Outcome> outcome{};           // its ToolFinished, sent with the answer
    std::string place{};                        // where the call acts, for its row and its card

    void started(std::string title, std::string detail) {
        row_shown = true;
        send_event(events, TurnEvent::ToolStarted{call_id, std::move(title), std::move(detail), place});
    }
    // The dispatch sends it once the answer is known, so a failed call's row
    // carries the answer's error.
    void finished(Outcome ended) { outcome = ended; }
    // Ends the call so, with `text` as its answer: a call that fails before
    // showing a row gets one that says so.
    std::string ends(Outcome ended, std::string text) {
        outcome = ended;
        return text;
    }
    std::string failed(std::string text) { return ends(Outcome::Failed, std::move(text)); }
    std::string refused(std::string text) { return ends(Outcome::Refused, std::move(text)); }
    std::string ends(ToolAnswer answer) { return ends(answer.outcome, std::move(answer.text)); }
};

// Where a local write of a file the tools made up (a PDF, a screenshot)
// really lands: links followed as far as they exist. One that leaves the
// folder or follows a link asks first, as a file write does; the subject
// names the real place.
struct WriteTarget {
    std::filesystem::path real;
    bool follows_link = false;
    bool is_outside = false;
    bool exists = false;
    bool is_regular = false;
};
WriteTarget write_target(const std::filesystem::path& resolved, const std::filesystem::path& cwd);
bool write_needs_approval(const WriteTarget& target);
std::string write_subject(const std::string& given, const WriteTarget& target);

// Argument readers: a missing key or another JSON type gives the default.
std::string string_arg(const nlohmann::json& args, const char* key, std::string fallback = {});
bool true_arg(const nlohmann::json& args, const char* key);
nlohmann::json value_arg(const nlohmann::json& args, const char* key);  // null when missing

// Files (edit_file, write_file, apply_patch, delete_file).
std::string run_edit_file(Branch& branch, const nlohmann::json& args);
std::string run_write_file(Branch& branch, const nlohmann::json& args);
std::string run_apply_patch(Branch& branch, const nlohmann::json& args);
std::string run_delete_file(Branch& branch, const nlohmann::json& args);

// Lookups (glob, web_fetch, web_search, view_image, create_pdf, tool_search).
std::string run_lookup(Branch& branch, const std::string& name, const nlohmann::json& args);

// Commands and jobs.
std::string run_command_call(Branch& branch, const nlohmann::json& args);
std::string run_job_call(Branch& branch, const std::string& name, const nlohmann::json& args);

// Questions, memory, HTTP, browser, MCP, desktop.
std::string run_outside_call(Branch& branch, const std::string& name, const nlohmann::json& args);

// Plan mode and tasks (enter_plan_mode, exit_plan_mode, write_plan, update_tasks).
std::string run_plan_call(Branch& branch, const std::string& name, const nlohmann::json& args);

// Workers and panes: spawn_agent and open_pane as the round's batch decided,
// then send_keys, read_pane, list_panes, send_agent, read_agent.
std::string run_orchestration_call(Branch& branch, const records::WireToolCall& call);
std::string run_pane_call(Branch& branch, const std::string& name, const nlohmann::json& args);

// Skills (skill).
std::string run_skill_call(Branch& branch, const nlohmann::json& args);

} // namespace qov::agent::turn

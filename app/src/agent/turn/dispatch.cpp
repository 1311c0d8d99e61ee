// app/src/agent/turn/dispatch.cpp
#include "app/src/agent/turn/dispatch.hpp"

#include "app/src/agent/text/tool_text.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/turn/orchestrate.hpp"
#include "app/src/agent/turn/read_cache.hpp"
#include "app/src/agent/turn/tool_table.hpp"
#include "app/src/agent/turn/trimming.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

// A name no row has runs as the read branch does: the read executor answers
// it as an unknown tool.
constexpr ToolRow kUnknownTool = {"", ToolBranch::NotOffered, "", false, false, false};

const ToolRow& tool_row(std::string_view name) {
    const ToolRow* row = find_tool(name);
    return row ? *row : kUnknownTool;
}

bool is_failed_or_partial_read(const ToolResult& result) {
    return result.outcome != Outcome::Ok || result.text.find("…[truncated at 24KB") != std::string::npos;
}

std::string plan_mode_refusal(const std::string& name) {
    return "<" + name +
           " is unavailable: this conversation is in PLAN MODE, so nothing may change yet. Keep researching with "
           "read_file, grep, glob, find_files and list_dir, then call exit_plan_mode with your plan. The user "
           "approves it and you carry it out.>";
}

ToolResult cached_read(const std::string& name, const nlohmann::json& args) {
    std::string what = string_arg(args, "path");
    if (!(args.contains("path") && args["path"].is_string())) what = string_arg(args, "pattern");
    return {std::string(tool_row(name).title), what + " (cached)",
            "(already read above — reuse the earlier result for `" + what + "`)"};
}

// One read of the batch on a thread of its own. The worker shares nothing
// with the others; an exception leaves `result` empty and the call runs
// again on the turn thread.
struct ReadSlot {
    std::optional<ToolResult> result;
    bool finished = false;  // guarded by the batch's mutex
};

// How the batch's workers tell the turn thread that one of them is done.
struct BatchSignal {
    std::mutex mutex;
    std::condition_variable changed;
};

// A read still running after this long gets its row at once, saying what it
// waits on (a slow disk, a far host); the others report when the batch does.
constexpr std::chrono::seconds kWaitingRowAfter{1};

struct BatchRead {
    std::string id;
    std::optional<std::string> key;
    std::shared_ptr<ReadSlot> slot = std::make_shared<ReadSlot>();
    std::thread thread;
    std::chrono::steady_clock::time_point started{};
    TurnEvent::ToolStarted waiting_row{};
    bool waiting_shown = false;
};

struct BatchResults {
    std::map<std::string, ToolResult> results;  // by call id
    std::set<std::string> cached;               // ids answered from the read cache
};

// A round may ask for hundreds of reads: this many run at once, the rest
// wait their turn in the order they came.
constexpr std::size_t kMaxBatchThreads = 8;

// A file or a listing waits on its path; a search on the folder it searches.
TurnEvent::ToolStarted waiting_row(const records::WireToolCall& call, const nlohmann::json& args,
                                   const TurnRequest& request) {
    const bool reads_a_path = call.name == "read_file" || call.name == "list_dir";
    // Over SSH a search runs in the remote shell's folder.
    const std::string folder = request.ssh ? "." : request.cwd.string();
    const std::string what = reads_a_path ? string_arg(args, "path", ".") : folder;
    const std::string_view title = tool_row(call.name).title;
    return {call.id, title.empty() ? call.name : std::string(title), "waiting on " + what,
            call_place(call.name, args, request)};
}

// Waits for `read` to end; meanwhile each read of the batch running past
// the mark shows its row.
void join_read(BatchRead& read, std::vector<BatchRead>& reads, BatchSignal& signal, const TurnEventSender& events) {
    if (!read.thread.joinable()) return;
    std::unique_lock lock(signal.mutex);
    while (!read.slot->finished) {
        std::optional<std::chrono::steady_clock::time_point> next;
        for (BatchRead& other : reads) {
            if (other.waiting_shown || other.slot->finished || !other.thread.joinable()) continue;
            const auto due = other.started + kWaitingRowAfter;
            if (due <= std::chrono::steady_clock::now()) {
                other.waiting_shown = true;
                send_event(events, other.waiting_row);
            } else if (!next || due < *next) {
                next = due;
            }
        }
        if (next) signal.changed.wait_until(lock, *next);
        else signal.changed.wait(lock, [&] { return read.slot->finished; });
    }
    lock.unlock();
    read.thread.join();
}

BatchResults run_read_batch(const std::vector<records::WireToolCall>& calls, bool changing,
                                                 const TurnRequest& request, const TurnServices& services,
                                                 DispatchState& state, const TurnEventSender& events) {
    BatchResults batch;
    std::map<std::string, ToolResult>& results = batch.results;
    std::vector<BatchRead> reads;
    reads.reserve(calls.size());
    auto signal = std::make_shared<BatchSignal>();
    std::size_t oldest_running = 0;
    for (const records::WireToolCall& call : calls) {
        if (tool_row(call.name).branch != ToolBranch::Read || platform::is_json_too_deep(call.arguments)) continue;
        nlohmann::json args = parse_tool_arguments(call.arguments);
        std::optional<std::string> key = changing ? std::nullopt : read_cache_key(call.name, args);
        if (key && state.read_cache.contains(*key)) {
            results.insert_or_assign(call.id, cached_read(call.name, args));
            batch.cached.insert(call.id);
            continue;
        }
        if (key) state.read_cache.insert(*key);
        for (; reads.size() - oldest_running >= kMaxBatchThreads; ++oldest_running)
            join_read(reads[oldest_running], reads, *signal, events);
        BatchRead read;
        read.id = call.id;
        read.key = key;
        read.waiting_row = waiting_row(call, args, request);
        read.started = std::chrono::steady_clock::now();
        try {
            read.thread = platform::start_thread([slot = read.slot, signal, name = call.name, args = std::move(args),
                                       cwd = request.cwd, ssh = request.ssh, stop = request.stop,
                                       run = services.exec_read_tool] {
                std::optional<ToolResult> result;
                try {
                    result = run(name, args, cwd, ssh, stop);
                } catch (...) {
                    result.reset();
                }
                {
                    std::lock_guard lock(signal->mutex);
                    slot->result = std::move(result);
                    slot->finished = true;
                }
                signal->changed.notify_all();
            }, "agent-read");
        } catch (const std::system_error&) {
            // No thread: the default branch runs the call instead.
        }
        reads.push_back(std::move(read));
    }
    for (BatchRead& read : reads) {
        join_read(read, reads, *signal, events);
        std::optional<ToolResult>& result = read.slot->result;
        if (!result) {
            if (read.key) state.read_cache.erase(*read.key);
            continue;
        }
        if (read.key && is_failed_or_partial_read(*result)) state.read_cache.erase(*read.key);
        results.insert_or_assign(read.id, std::move(*result));
    }
    return batch;
}

std::string run_default(Branch& branch, const records::WireToolCall& call, const nlohmann::json& args,
                        BatchResults& batch) {
    std::optional<ToolResult> result;
    if (auto found = batch.results.find(call.id); found != batch.results.end()) {
        result = std::move(found->second);
        batch.results.erase(found);
        branch.answered_from_cache = batch.cached.contains(call.id);
    }
    if (!result) result = branch.services.exec_read_tool(call.name, args, branch.request.cwd, branch.request.ssh,
                                                              branch.request.stop);
    branch.started(result->title, result->detail);
    branch.finished(result->outcome);
    return std::move(result->text);
}

std::string run_branch(Branch& branch, const records::WireToolCall& call, const nlohmann::json& args,
                       BatchResults& batch) {
    const std::string& name = call.name;
    switch (tool_row(name).branch) {
    case ToolBranch::Read:
    case ToolBranch::NotOffered: return run_default(branch, call, args, batch);
    case ToolBranch::EditFile: return run_edit_file(branch, args);
    case ToolBranch::WriteFile: return run_write_file(branch, args);
    case ToolBranch::ApplyPatch: return run_apply_patch(branch, args);
    case ToolBranch::DeleteFile: return run_delete_file(branch, args);
    case ToolBranch::Lookup: return run_lookup(branch, name, args);
    case ToolBranch::Command: return run_command_call(branch, args);
    case ToolBranch::Job: return run_job_call(branch, name, args);
    case ToolBranch::Outside: return run_outside_call(branch, name, args);
    case ToolBranch::Plan: return run_plan_call(branch, name, args);
    case ToolBranch::Orchestration: return run_orchestration_call(branch, call);
    case ToolBranch::Pane: return run_pane_call(branch, name, args);
    case ToolBranch::Skill: return run_skill_call(branch, args);
    }
    return run_default(branch, call, args, batch);
}

std::string too_deep_arguments(const std::string& name) {
    return "<error: the arguments of this " + name + " call nest deeper than " + std::to_string(platform::kJsonDepthLimit) +
           " levels; nothing was run>";
}

// The row of a failed call that showed none of its own.
std::pair<std::string, std::string> failed_call_row(const std::string& name, const nlohmann::json& args) {
    const ToolRow& row = tool_row(name);
    std::string detail = string_arg(args, "path");
    if (detail.empty()) detail = string_arg(args, "output_path");
    return {row.title.empty() ? name : std::string(row.title), detail};
}

// Every call's row ends with its outcome; one that did not end Ok carries its
// answer, and a failure or refusal of a call that showed no row gets one (a
// denial is shown on its approval card).
void finish_row(Branch& branch, const records::WireToolCall& call, const nlohmann::json& args, const std::string& text) {
    if (!branch.outcome) return;
    const Outcome outcome = *branch.outcome;
    // Workers and panes opened show rows of their own, sent as they start.
    const bool has_own_rows = tool_row(call.name).branch == ToolBranch::Orchestration;
    const bool needs_row = outcome == Outcome::Failed || outcome == Outcome::Refused;
    if (!branch.row_shown && !has_own_rows && needs_row) {
        auto [title, detail] = failed_call_row(call.name, args);
        branch.started(std::move(title), std::move(detail));
    }
    std::string shown;
    if (outcome != Outcome::Ok) {
        shown = text;
        if (shown.size() >= 2 && shown.front() == '<' && shown.back() == '>') shown = shown.substr(1, shown.size() - 2);
    }
    send_event(branch.events, TurnEvent::ToolFinished{call.id, outcome, std::move(shown)});
}

void after_call(Branch& branch, const records::WireToolCall& call, const nlohmann::json& args) {
    if (branch.skip_bookkeeping) return;
    DispatchState& state = branch.state;
    const ToolRow& row = tool_row(call.name);
    if (!row.changes_files) return;
    state.read_cache.clear();
    // A read-only git command leaves the answers of the earlier ones good.
    if (row.branch != ToolBranch::Command || !is_read_only_git_command(string_arg(args, "command")))
        state.commands_run.clear();
}

void append_result(Branch& branch, const records::WireToolCall& call, const nlohmann::json& args, std::string text) {
    std::vector<relay::WireMessage>& history = branch.request.history;
    if (call.name != "read_file") text = truncate_tool_output(std::move(text));
    // A cached answer only points at the earlier result, which must stay.
    const bool read_ok = branch.outcome == Outcome::Ok && !branch.answered_from_cache;
    history.push_back({.role = "tool", .content = std::move(text), .tool_call_id = call.id});
    if (branch.pending_image) {
        history.push_back({.role = "user", .images = {std::move(*branch.pending_image)}});
        branch.pending_image.reset();
    }
    if (call.name == "read_file" && read_ok) {
        std::string path = normalize_tool_path(platform::trim_unicode(string_arg(args, "path")));
        if (!path.empty()) mark_superseded_reads(history, path, call.id);
    }
}

} // namespace

nlohmann::json parse_tool_arguments(const std::string& text) {
    nlohmann::json args = platform::parse_json_bounded(text);
    return args.is_object() ? args : nlohmann::json::object();
}

namespace {

// A resumed conversation whose host is not connected offers no tool; a call
// that comes anyway is answered without running anything anywhere.
bool refuse_while_tools_off(const std::vector<records::WireToolCall>& calls, TurnRequest& request) {
    if (!request.tools_off) return false;
    for (const records::WireToolCall& call : calls)
        request.history.push_back({.role = "tool",
                                   .content = "<error: tools are off in this conversation until the user "
                                              "reconnects to its host; " + call.name + " was not run>",
                                   .tool_call_id = call.id});
    return true;
}

} // namespace

DispatchOutcome dispatch_round(const std::vector<records::WireToolCall>& calls, TurnRequest& request,
                               const TurnServices& services, const ApprovalContext& approvals,
                               const TurnEventSender& events, DispatchState& state) {
    if (refuse_while_tools_off(calls, request)) return DispatchOutcome::Done;
    state.workers_spawned = 0;
    bool changing = false;
    for (const records::WireToolCall& call : calls) changing = changing || tool_row(call.name).changes_files;
    BatchResults batch = run_read_batch(calls, changing, request, services, state, events);
    state.spawn_decisions = decide_spawn_batch(calls, request, events);

    for (const records::WireToolCall& call : calls) {
        if (flag_is_set(request.stop)) {
            send_event(events, TurnEvent::Stopped{});
            return DispatchOutcome::Stopped;
        }
        nlohmann::json args = parse_tool_arguments(call.arguments);
        ++state.tool_calls;
        Branch branch{request, services, approvals, events, state, call.id};
        branch.place = call_place(call.name, args, request);
        if (flag_is_set(request.plan_mode) && tool_row(call.name).is_blocked_in_plan_mode) {
            branch.started("Blocked in plan mode", call.name);
            branch.finished(Outcome::Refused);
            std::string text = plan_mode_refusal(call.name);
            finish_row(branch, call, args, text);
            request.history.push_back({.role = "tool", .content = std::move(text), .tool_call_id = call.id});
            continue;
        }
        if (platform::is_json_too_deep(call.arguments)) {
            branch.started("Tool", call.name);
            branch.finished(Outcome::Failed);
            std::string text = too_deep_arguments(call.name);
            finish_row(branch, call, args, text);
            request.history.push_back({.role = "tool", .content = std::move(text), .tool_call_id = call.id});
            continue;
        }
        std::string text;
        try {
            text = run_branch(branch, call, args, batch);
        } catch (const std::exception& error) {
            // A fault in one tool answers that call; the turn and the program go on.
            branch.finished(Outcome::Failed);
            text = "<error: " + call.name + " failed: " + error.what() + ">";
        }
        finish_row(branch, call, args, text);
        after_call(branch, call, args);
        append_result(branch, call, args, std::move(text));
    }
    return DispatchOutcome::Done;
}

} // namespace qov::agent::turn

// app/src/agent/relay_client/shell_branches.cpp
// The shell tools: run_command in the foreground and the background, and the
// job tools write_stdin, await_command, process_list, process_kill.
#include "app/src/agent/relay_client/branches.hpp"
#include "app/src/agent/relay_client/read_cache.hpp"
#include "app/src/agent/relay_client/turn_text.hpp"

namespace qov::agent {

namespace {

// Carries out the shell tool calls and words each outcome, denials and errors included, as text
// for the caller. A command runs in the foreground, streaming its output as events until it ends,
// or in the background, where the answer carries a job id that the job tools take. Both ways ask
// for approval before anything runs. The services do the actual work, while the branch reports
// start and finish and holds the state shared across calls: the read-only git commands already run
// and the counts of commands and changes.
constexpr std::uint64_t kDefaultAwaitMs = 30'000;
constexpr std::uint64_t kMaxAwaitMs = 600'000;
constexpr std::int32_t kSpawnFailedExit = -1;

std::string job_text(std::uint64_t job) { return "job " + std::to_string(job); }

bool ask_command(Branch& branch, ApprovalKind kind, const std::string& command) {
    return ask_approval(branch.approvals, kind, command, branch.request.allow_commands);
}

std::string run_foreground(Branch& branch, const std::string& command) {
    DispatchState& state = branch.state;
    const std::optional<std::string> key = is_read_only_git_command(command);
    // insert() both tests and records: its `second` is false when the key was there already, and
    // the repeat is answered without asking or running. Commands without a key are not remembered
    // and run each time.
    if (key && !state.commands_run.insert(*key).second) {
        branch.started("Run command", command);
        branch.finished(true);
        branch.skip_bookkeeping = true;
        return "(skipped) You already ran `" + command +
               "` this turn; its output is above. Re-run only if you need fresh output after a change.";
    }
    if (!ask_command(branch, ApprovalKind::Command, command)) {
        // The key was recorded before the question was asked. Left in place after a denial, it
        // would make the next try answer that the output is above, when there is none.
        if (key) state.commands_run.erase(*key);
        branch.finished(false);
        return "<the user denied this command>";
    }
    branch.started("Run command", command);
    TurnEventSender events = branch.events;
    // The sink holds its own copy of the event sender, so it does not depend on the local
    // variable.
    OutputSink sink = [events](std::string chunk) { send_event(events, TurnEvent::ToolOutput{std::move(chunk)}); };
    CommandOutput run =
        branch.services.exec_run_command(command, branch.request.cwd, branch.request.ssh, branch.request.stop, sink);
    branch.finished(true);
    // Nothing ran, so a retry must not count as a repeat. The text is checked as well because -1
    // alone is ambiguous: exec_run_command in commands.cpp also gives it for a stopped or
    // timed-out command.
    if (key && run.exit_code == kSpawnFailedExit && run.output.starts_with("<failed to spawn"))
        state.commands_run.erase(*key);
    // Reached for each command that was approved, whatever its exit code; skipped and denied ones
    // have returned above.
    ++state.commands_executed;
    ++state.changes_made;
    return "exit_code=" + std::to_string(run.exit_code) + "\n" + run.output;
}

std::string run_background(Branch& branch, const std::string& command, const nlohmann::json& args) {
    std::filesystem::path workdir = branch.request.cwd;
    // A given directory is resolved against the request's own; without one the job starts in the
    // request's directory.
    if (auto given = text_arg(args, "workdir"))
        workdir = branch.services.resolve_tool_path(*given, branch.request.cwd);
    branch.started("Start background job", command);
    if (!ask_command(branch, ApprovalKind::Background, command)) {
        branch.finished(false);
        return "<the user denied this command>";
    }
    // Does not wait for the command: the result is a job id or an error whose text becomes the
    // answer.
    auto job = branch.services.start_job(command, workdir);
    std::string text;
    if (job) {
        const std::string id = std::to_string(*job);
        text = "job_id=" + id + " started in " + path_text(workdir) + "\nIt is running now. Use await_command(job_id=" +
               id + ", pattern=\"<readiness line>\") to wait for it, process_list to see it, process_kill to stop it.";
    } else {
        text = job.error().text;
    }
    branch.finished(true);
    ++branch.state.changes_made;
    return text;
}

std::string await_job(Branch& branch, const nlohmann::json& args) {
    const std::uint64_t job = unsigned_arg(args, "job_id").value_or(0);
    const std::optional<std::string> pattern = text_arg(args, "pattern");
    // Missing gives 30000 ms, and 900000 is cut to 600000, so one call cannot ask the service for
    // a longer wait.
    const std::uint64_t timeout = std::min(unsigned_arg(args, "timeout_ms").value_or(kDefaultAwaitMs), kMaxAwaitMs);
    branch.started("Await job", job_text(job));
    auto state = branch.services.exec_await_command(job, timeout, pattern);
    std::string text;
    if (!state) {
        text = state.error().text;
    } else {
        const std::string ms = std::to_string(timeout);
        // The exit is tested first, so a job that printed the pattern and then ended is reported
        // as exited. The milliseconds in the other two texts are the budget, not the time actually
        // waited.
        if (state->exit_code)
            text = job_text(job) + " exited, exit_code=" + std::to_string(*state->exit_code);
        else if (state->pattern_seen)
            text = job_text(job) + " is running; matched pattern after " + ms + "ms budget";
        else
            text = job_text(job) + " is STILL RUNNING (no match within " + ms +
                   "ms) — this is not a failure; await again or move on";
        // Added in all three cases, so the output so far is returned even when the pattern was not
        // found.
        text += "\n" + state->output;
    }
    branch.finished(true);
    return text;
}

std::string list_jobs(Branch& branch) {
    branch.started("List jobs", "");
    std::vector<JobRow> rows = branch.services.exec_process_list();
    std::string text;
    for (const JobRow& row : rows) {
        if (!text.empty()) text += "\n";
        // A row reads like "job 3  exited(0)  12s  /tmp  make", with two spaces between the
        // columns; a job without an exit code shows as running.
        const std::string state = row.exit_code ? "exited(" + std::to_string(*row.exit_code) + ")" : "running";
        text += job_text(row.id) + "  " + state + "  " + std::to_string(row.age_seconds) + "s  " + row.cwd + "  " +
                row.command;
    }
    branch.finished(true);
    return rows.empty() ? "<no background jobs>" : text;
}

} // namespace

std::string run_command_call(Branch& branch, const nlohmann::json& args) {
    const std::string command = string_arg(args, "command");
    if (true_arg(args, "run_in_background")) return run_background(branch, command, args);
    return run_foreground(branch, command);
}

// The last branch is the fallback: a name that matches none of the tests stops the job. A new job
// tool therefore needs its own test before that point, and callers must pass just the four known
// names.
std::string run_job_call(Branch& branch, const std::string& name, const nlohmann::json& args) {
    if (name == "await_command") return await_job(branch, args);
    if (name == "process_list") return list_jobs(branch);
    // A missing id becomes 0 and goes to the service like any other.
    const std::uint64_t job = unsigned_arg(args, "job_id").value_or(0);
    std::string text;
    if (name == "write_stdin") {
        const std::string data = string_arg(args, "data");
        branch.started("Write to job", job_text(job));
        // The result is set on failure, so an empty one means success. The count reported below is
        // in bytes: "é" and a line feed make 3 in UTF-8.
        auto failed = branch.services.exec_write_stdin(job, data);
        text = failed ? failed->text : "wrote " + std::to_string(data.size()) + " bytes to " + job_text(job);
    } else {
        branch.started("Stop job", job_text(job));
        auto failed = branch.services.exec_process_kill(job);
        text = failed ? failed->text : job_text(job) + " stopped";
    }
    branch.finished(true);
    return text;
}

} // namespace qov::agent

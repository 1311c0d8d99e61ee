// app/src/agent/turn/shell_branches.cpp
// The shell tools: run_command in the foreground and the background, and the
// job tools write_stdin, await_command, process_list, process_kill.
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/turn/read_cache.hpp"

namespace qov::agent::turn {

namespace {

// Answers the shell tool calls: each path reports its start and its end through the Branch and
// returns the text that becomes the call's answer. run_command_call picks the background or
// foreground path from the arguments, while run_job_call picks the job operation from the tool's
// name. The foreground path asks for approval before it reports the start, the background path
// after. Foreground runs share state.commands_run, which lets a repeated read-only git command be
// skipped, so a run that did not take place must take its key out again.
constexpr std::int32_t kSpawnFailedExit = -1;

std::string job_text(std::uint64_t job) { return "job " + std::to_string(job); }

std::string local_job_note(const std::string& host) { return "  (runs on this machine, not on " + host + ")"; }

// The text given here is what the user decides on, so callers add the folder or the machine note
// to it beforehand.
bool ask_command(Branch& branch, ApprovalKind kind, const std::string& command) {
    return ask_approval(branch.approvals, kind, command, branch.place, branch.request.allow_commands);
}

// The folder a foreground command runs in, as the approval shows it, when
// the call names one other than the turn's; none for the turn's own.
std::optional<std::string> shown_workdir(const Branch& branch, const std::optional<std::string>& workdir) {
    if (!workdir) return std::nullopt;
    // The folder is on the host, so it is shown as given and not resolved against this machine's
    // paths: "/srv" on host "box" reads "box:/srv".
    if (branch.request.ssh) return branch.request.ssh->host + ":" + *workdir;
    auto normal = [](const std::filesystem::path& path) {
        std::filesystem::path out = path.lexically_normal();
        // lexically_normal keeps a trailing slash, so "/a/b/" would differ from "/a/b"; taking the
        // parent drops the slash. The root has no relative part and stays as it is.
        if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
        return out;
    };
    const std::filesystem::path folder = normal(branch.services.resolve_tool_path(*workdir, branch.request.cwd));
    if (folder == normal(branch.request.cwd)) return std::nullopt;
    return folder.string();
}

std::string run_foreground(Branch& branch, const std::string& command, const nlohmann::json& args) {
    DispatchState& state = branch.state;
    const std::optional<std::string> workdir = text::text_arg(args, "workdir");
    // Only a local folder can be checked here; with SSH the path belongs to the host. The
    // error_code overload keeps a failed lookup from throwing, and it then counts as not a
    // directory.
    if (workdir && !branch.request.ssh) {
        std::error_code error;
        if (!std::filesystem::is_directory(branch.services.resolve_tool_path(*workdir, branch.request.cwd), error)) {
            branch.started("Run command", command);
            branch.finished(Outcome::Failed);
            return "<error: workdir " + *workdir + " is not a directory — nothing was run>";
        }
    }
    const std::optional<std::string> folder = shown_workdir(branch, workdir);
    std::optional<std::string> key = is_read_only_git_command(command);
    // The folder is part of the key, so the same git command in two folders counts as two
    // commands.
    if (key && folder) *key += "\n" + *folder;
    // The key goes in before the approval and the run, and a failed insert means a repeat.
    // Commands without a key are never skipped.
    if (key && !state.commands_run.insert(*key).second) {
        branch.started("Run command", command);
        branch.finished(Outcome::Ok);
        branch.skip_bookkeeping = true;
        return "(skipped) You already ran `" + command +
               "` this turn; its output is above. Re-run only if you need fresh output after a change.";
    }
    if (!ask_command(branch, ApprovalKind::Command, folder ? command + "  (in " + *folder + ")" : command)) {
        // Without this, asking again for the denied command would be answered as if its output
        // were already above.
        if (key) state.commands_run.erase(*key);
        branch.finished(Outcome::Denied);
        return "<the user denied this command>";
    }
    branch.started("Run command", command);
    TurnEventSender events = branch.events;
    // The sink holds its own copies of the sender and the call id, so it does not depend on this
    // function's locals or on the Branch.
    OutputSink sink = [events, id = branch.call_id](std::string chunk) {
        send_event(events, TurnEvent::ToolOutput{id, std::move(chunk)});
    };
    const CommandPlace place{branch.request.cwd, workdir, text::unsigned_arg(args, "timeout_ms")};
    CommandOutput run = branch.services.exec_run_command(command, place, branch.request.ssh, branch.request.stop, sink);
    // A command that exits non-zero ran; one with no status (not started,
    // stopped, timed out, an unreachable host) did not.
    branch.finished(run.exit_code == kSpawnFailedExit ? Outcome::Failed : Outcome::Ok);
    // This goes by run.started and not by the exit code: a command that started and then failed
    // keeps its key.
    if (key && !run.started) state.commands_run.erase(*key);
    // Reached by each command handed to exec_run_command, whatever its exit code; the skipped,
    // denied and bad-folder paths return earlier.
    ++state.commands_executed;
    ++state.changes_made;
    return "exit_code=" + std::to_string(run.exit_code) + "\n" + run.output;
}

std::string run_background(Branch& branch, const std::string& command, const nlohmann::json& args) {
    std::filesystem::path workdir = branch.request.cwd;
    // start_job gets a folder already resolved on this machine, whereas the foreground path hands
    // over workdir as given, next to cwd.
    if (auto given = text::text_arg(args, "workdir"))
        workdir = branch.services.resolve_tool_path(*given, branch.request.cwd);
    // Jobs are this machine's processes, also in an SSH conversation: its
    // card and its answer say so rather than let it pass for the host's.
    const std::string here = branch.request.ssh ? local_job_note(branch.request.ssh->host) : "";
    branch.started("Start background job", command + here);
    if (!ask_command(branch, ApprovalKind::Background, command + here)) {
        branch.finished(Outcome::Denied);
        return "<the user denied this command>";
    }
    auto job = branch.services.start_job(command, workdir, branch.request.conversation_id);
    std::string text = job ? job_started_text(*job, workdir) : job.error().text;
    if (job && branch.request.ssh)
        text += "\nThis job runs on this machine, not on " + branch.request.ssh->host +
                "; run a command on the host without run_in_background to work there.";
    branch.finished(job ? Outcome::Ok : Outcome::Failed);
    // Counted even when the job could not be started; only a denial returns before this.
    ++branch.state.changes_made;
    return text;
}

std::string await_job(Branch& branch, const nlohmann::json& args) {
    const std::uint64_t job = text::unsigned_arg(args, "job_id").value_or(0);
    const std::optional<std::string> pattern = text::text_arg(args, "pattern");
    // The limit is settled once, so the wait and the answer's wording use the same number.
    const std::chrono::milliseconds timeout = await_time_limit(text::unsigned_arg(args, "timeout_ms"));
    branch.started("Await job", job_text(job));
    auto outcome = branch.services.exec_await_command(job, static_cast<std::uint64_t>(timeout.count()), pattern);
    std::string text = outcome ? await_answer(job, timeout, *outcome) : outcome.error().text;
    branch.finished(outcome ? Outcome::Ok : Outcome::Failed);
    return text;
}

std::string list_jobs(Branch& branch) {
    branch.started("List jobs", "");
    std::string text = process_list_text(branch.services.exec_process_list());
    branch.finished(Outcome::Ok);
    return text;
}

} // namespace

std::string run_command_call(Branch& branch, const nlohmann::json& args) {
    const std::string command = string_arg(args, "command");
    if (true_arg(args, "run_in_background")) return run_background(branch, command, args);
    return run_foreground(branch, command, args);
}

// Any name not tested here ends in the last branch and stops a job, so a new job tool needs its
// own test before that. A missing job_id becomes 0.
std::string run_job_call(Branch& branch, const std::string& name, const nlohmann::json& args) {
    if (name == "await_command") return await_job(branch, args);
    if (name == "process_list") return list_jobs(branch);
    const std::uint64_t job = text::unsigned_arg(args, "job_id").value_or(0);
    std::string text;
    Outcome outcome = Outcome::Ok;
    if (name == "write_stdin") {
        const std::string data = string_arg(args, "data");
        branch.started("Write to job", job_text(job));
        // The result holds a value on failure, the reverse of start_job, whose value is the job.
        auto failed = branch.services.exec_write_stdin(job, data);
        if (failed) outcome = Outcome::Failed;
        text = failed ? failed->text : "wrote " + std::to_string(data.size()) + " bytes to " + job_text(job);
    } else {
        branch.started("Stop job", job_text(job));
        auto failed = branch.services.exec_process_kill(job);
        if (failed) outcome = Outcome::Failed;
        text = failed ? failed->text : job_text(job) + " stopped";
    }
    branch.finished(outcome);
    return text;
}

} // namespace qov::agent::turn

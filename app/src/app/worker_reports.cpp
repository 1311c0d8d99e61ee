// app/src/app/worker_reports.cpp
#include "app/src/app/worker_reports.hpp"

#include <algorithm>
#include <array>

#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/worker_notes.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/pane/pane_services.hpp"
#include "platform/src/text.hpp"

namespace qov::app {
namespace {

// Below this a worker pane has shown too little to have started.
constexpr std::size_t kLaunchOutputBytes = 80;

// Shells whose error lines name themselves first: "sh: 1: claude: not found".
constexpr std::array<std::string_view, 9> kShellNames{"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "fish", "busybox"};
// "<shell>: <program>: <wording>" (bash, dash, ksh).
constexpr std::array<std::string_view, 3> kProgramFirstWords{"command not found", "not found", "no such file or directory"};
// "<shell>: <wording>: <program>" (zsh, fish).
constexpr std::array<std::string_view, 3> kProgramLastWords{"command not found", "no such file or directory",
                                                            "unknown command"};

// Compares only what follows the last slash, so "/bin/bash" counts as "bash". The list is lower
// case, so callers pass text that is already lower-cased.
bool is_shell_name(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
    return std::find(kShellNames.begin(), kShellNames.end(), word) != kShellNames.end();
}

// "bash", "/bin/sh: 1", "bash: line 1".
bool is_shell_prefix(std::string_view prefix) {
    // Without a colon the whole prefix must be a shell name. With one, a shell name must come
    // before it and a line number after it, so ordinary output such as "bash: warning" does not
    // pass.
    const std::size_t colon = prefix.find(':');
    if (colon == std::string_view::npos) return is_shell_name(prefix);
    if (!is_shell_name(prefix.substr(0, colon))) return false;
    std::string_view place = platform::trim_unicode(prefix.substr(colon + 1));
    if (place.starts_with("line ")) place.remove_prefix(5);
    return !place.empty() && std::all_of(place.begin(), place.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One lower-cased output line against the shells' own wordings for a
// program they could not start.
bool is_shell_error_line(std::string_view line, const std::string& program) {
    // For "sh: 1: claude: not found" the tail is ": claude: not found" and the prefix left over is
    // "sh: 1". Checking the prefix keeps a started program's own "not found" lines from counting.
    for (std::string_view words : kProgramFirstWords) {
        const std::string tail = ": " + program + ": " + std::string(words);
        if (line.ends_with(tail) && is_shell_prefix(line.substr(0, line.size() - tail.size()))) return true;
    }
    // Here the program comes last: "zsh: command not found: claude" leaves "zsh", which must be a
    // bare shell name with no line number.
    for (std::string_view words : kProgramLastWords) {
        const std::string tail = ": " + std::string(words) + ": " + program;
        if (line.ends_with(tail) && is_shell_name(line.substr(0, line.size() - tail.size()))) return true;
    }
    // cmd.exe, then PowerShell ("claude : The term 'claude' is not recognized as the name of a cmdlet")
    if (line.starts_with("'" + program + "' is not recognized as an internal or external command")) return true;
    // The line must begin with the program as well as hold the quoted term, so a line that merely
    // mentions the PowerShell message does not match.
    return line.starts_with(program) && line.find("the term '" + program + "' is not recognized as") != std::string::npos;
}

// The program a command line starts: its first word after any leading
// NAME=value assignments.
std::string_view first_program(std::string_view command) {
    // For "FOO=1 claude -p 'x'" the first word has "=" at 3 and no slash, so it is skipped and
    // "claude" is returned. A command of assignments alone gives an empty view. The result points
    // into the caller's text.
    std::size_t at = 0;
    while (true) {
        at = command.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return {};
        const std::size_t end = std::min(command.find_first_of(" \t", at), command.size());
        const std::string_view word = command.substr(at, end - at);
        const std::size_t equals = word.find('=');
        // A slash before the "=" marks a path such as "./a=b", which is a program. A word that
        // starts with "=" has no name and is taken as the program too.
        const bool is_assignment = equals != std::string_view::npos && equals > 0 && word.find('/') > equals;
        if (!is_assignment) return word;
        at = end;
    }
}

// Notes are gathered while the workers are walked and pushed afterwards, because push_worker_note
// takes the whole session that owns the list being walked.
struct PendingNote {
    std::string worker;
    agent::session::WorkerNoteKind kind;
    std::string detail;
};

// Sets the worker's status and error together with the note, so what the lead is told and what the
// worker entry shows agree. The error is copied into the entry before it is moved into the note.
PendingNote failed(agent::session::WorkerEntry& worker, std::string error) {
    worker.status = agent::session::WorkerStatus::Failed;
    worker.error = error;
    return PendingNote{worker.name, agent::session::WorkerNoteKind::Failed, std::move(error)};
}

// The worker's state is set here once a frame, and the lead's note, the
// strip and its hover card all read it.
std::optional<PendingNote> note_for(agent::session::WorkerEntry& worker, const PaneStateMaps& maps) {
    auto state = maps.states.find(worker.pane);
    if (state == maps.states.end()) {
        if (worker.mark == 2) return std::nullopt;
        worker.mark = 2;
        // A worker that had already ended gives no note when its pane goes away; only one cut off
        // before its end becomes Failed.
        if (!agent::session::worker_not_ended(worker.status)) return std::nullopt;
        return failed(worker, "its pane was closed/died before finishing");
    }
    // mark holds the state last handled, so a note goes out once per change and not once per
    // frame: going from 0 to 1 reports the end, and later frames that still read 1 stop here.
    if (state->second == worker.mark) return std::nullopt;
    std::uint64_t previous = std::exchange(worker.mark, state->second);
    switch (state->second) {
    case 2:
        worker.status = agent::session::WorkerStatus::Blocked;
        return PendingNote{worker.name, agent::session::WorkerNoteKind::Blocked, "waiting for approval/attention"};
    case 1: {
        // Idle alone does not mean success. A recorded failure is looked up first, so a failed
        // turn or a non-zero exit status is not reported as Complete.
        if (auto failure = maps.failures.find(worker.pane); failure != maps.failures.end())
            return failed(worker, failure->second);
        worker.status = agent::session::WorkerStatus::Done;
        // Clears the error of an earlier failed turn, which would otherwise stay on a worker that
        // is now Done.
        worker.error.clear();
        auto reply = maps.last_replies.find(worker.pane);
        bool has_reply = reply != maps.last_replies.end() && !reply->second.empty();
        return PendingNote{worker.name, agent::session::WorkerNoteKind::Complete, has_reply ? reply->second : "Task completed"};
    }
    // State 0, busy. Coming from 2 the worker was blocked and is Resumed; coming from 1 it was
    // idle and has been given more work.
    default:
        worker.status = agent::session::WorkerStatus::Running;
        return PendingNote{worker.name, previous == 2 ? agent::session::WorkerNoteKind::Resumed : agent::session::WorkerNoteKind::Working,
                           ""};
    }
}

bool should_restart(const agent::session::WorkerEntry& worker, const PaneStateMaps& maps,
                    const std::set<std::uint64_t>& replaced) {
    // Must be asked before note_for, which moves mark to 1 as soon as the pane is idle and so
    // would rule the restart out.
    if (!agent::session::worker_not_ended(worker.status) || worker.mark != 0) return false;
    // A plain command that ends is done, not a failed agent launch.
    if (worker.harness == agent::session::HarnessChoice::QovAgent || worker.harness == agent::session::HarnessChoice::Shell ||
        replaced.contains(worker.pane))
        return false;
    auto state = maps.states.find(worker.pane);
    if (state == maps.states.end() || state->second != 1) return false;
    // report_pane_states records an end only for wanted panes whose last block has finished.
    // Without one there is nothing to judge, and the worker goes through note_for as usual.
    auto end = maps.command_ends.find(worker.pane);
    return end != maps.command_ends.end() && is_failed_launch(end->second, worker.command);
}

// The task a replacement carries on: the one quoted into the command line;
// an interactive harness started without one hands on none.
std::string replacement_task(const agent::session::WorkerEntry& worker) {
    // Getting the same text back means no quoted task was found. "claude -p 'fix tests'" hands on
    // "fix tests", while a plain "claude" whose task is also "claude" hands on an empty string.
    const std::string from_command = worker_task_from_command(worker.command);
    if (from_command != worker.command) return from_command;
    return worker.task == worker.command ? std::string() : worker.task;
}

// The pane must have an agent, since it is dereferenced at once. The steps are: settle each
// worker's state or ask for its restart, push the notes, save if a worker ended, then show new
// PDFs.
void report_for_orchestrator(pane::Pane& pane, const PaneStateMaps& maps, const std::set<std::uint64_t>& replaced,
                             std::vector<RestartRecord>& restarts) {
    agent::session::AgentSession& session = *pane.agent;
    std::vector<PendingNote> notes;
    for (agent::session::WorkerEntry& worker : session.workers) {
        // A resumed lead's list names the panes of an earlier run; their ids
        // may now belong to unrelated panes.
        if (worker.restored) continue;
        if (should_restart(worker, maps, replaced)) {
            auto dir = maps.directories.find(worker.pane);
            restarts.push_back(RestartRecord{worker.name, replacement_task(worker),
                                             dir == maps.directories.end() ? "." : dir->second, pane.id,
                                             worker.pane});
            // Skips note_for, so the lead gets no Failed note for a launch that is about to be
            // replaced, and the worker's status and mark stay as they were.
            continue;
        }
        if (auto note = note_for(worker, maps)) notes.push_back(std::move(*note));
        // Only panes with an agent have a token count; for others the worker keeps the figure it
        // had.
        if (auto tokens = maps.tokens.find(worker.pane); tokens != maps.tokens.end()) worker.tokens = tokens->second;
    }
    bool ended = false;
    for (PendingNote& note : notes) {
        ended |= note.kind == agent::session::WorkerNoteKind::Complete || note.kind == agent::session::WorkerNoteKind::Failed;
        agent::session::push_worker_note(session, note.worker, note.kind, note.detail);
    }
    // A worker's end comes after the lead's own turn saved it: kept now, or
    // a restart loses it. A busy lead saves at its turn's end.
    if (ended && !session.busy && session.file_path) agent::session::save_session(session);
    // Walks a copy of the list, because push_pdf_created below is handed the session that owns the
    // original.
    for (const agent::session::WorkerEntry& worker : std::vector(session.workers)) {
        if (worker.restored) continue;
        auto pdfs = maps.created_pdfs.find(worker.pane);
        if (pdfs == maps.created_pdfs.end()) continue;
        for (const auto& [path, backend] : pdfs->second) {
            // The maps are rebuilt each frame and list the same PDFs again, so a path already
            // among the lead's items must not be pushed a second time.
            bool shown = std::any_of(session.items.begin(), session.items.end(), [&path = path](const records::ChatItem& item) {
                const auto* pdf = std::get_if<records::ChatItem::Pdf>(&item.value);
                return pdf != nullptr && pdf->path == path;
            });
            if (!shown) agent::session::push_pdf_created(session, worker.name, path, backend);
        }
    }
}

} // namespace

// A missing exit status is not a failure: without a known non-zero status the output is not even
// looked at.
bool is_failed_launch(const CommandEnd& end, std::string_view command) {
    return end.exit_code && *end.exit_code != 0 && is_launch_failure(end.output, command);
}

bool is_launch_failure(std::string_view output, std::string_view command) {
    const std::string text(platform::trim_unicode(output));
    // Counts bytes after trimming: 79 bytes are a launch failure whatever they say, 80 or more
    // must contain a shell's error line.
    if (text.size() < kLaunchOutputBytes) return true;
    // The program is lower-cased like each line below, so the comparison ignores case on both
    // sides.
    const std::string program = platform::lower_unicode(first_program(command));
    if (program.empty()) return false;
    for (std::string_view line : platform::split_lines(text))
        if (is_shell_error_line(platform::lower_unicode(platform::trim_unicode(line)), program)) return true;
    return false;
}

std::string worker_task_from_command(std::string_view command) {
    // The markers are tried in this order over the whole command, so " -p '" wins even where "
    // --full-auto '" stands earlier.
    for (std::string_view marker : {std::string_view(" -p '"), std::string_view(" --full-auto '")}) {
        std::size_t at = command.find(marker);
        if (at == std::string_view::npos) continue;
        std::string task;
        for (std::size_t i = at + marker.size(); i < command.size(); ++i) {
            // The shell writes a quote inside single quotes as four characters, so 'don'\''t'
            // gives "don't". The 3 added here and the loop's own step pass all four. This test
            // must precede the one for a closing quote, which would end the task at "don".
            if (command.substr(i, 4) == "'\\''") {
                task += '\'';
                i += 3;
            } else if (command[i] == '\'') {
                break;
            } else {
                task += command[i];
            }
        }
        return task;
    }
    return std::string(command);
}

namespace {

// Returns null while the pane has a session, is interactive, has no blocks or is still running its
// last one. The pointer refers into the pane's own block list, so use it before that list changes.
const shell::Block* last_finished_block(const pane::Pane& pane) {
    if (pane.session || pane.interactive || pane.blocks.empty()) return nullptr;
    const shell::Block& block = pane.blocks.back();
    return block.status == shell::BlockStatus::Running ? nullptr : &block;
}

std::optional<std::string> agent_failure(const pane::Pane& pane) {
    if (!pane.agent) return std::nullopt;
    return session_failure(*pane.agent);
}

} // namespace

// The ids gathered here tell report_pane_states which panes need their directory and command
// output recorded. Restored workers are left out because their pane ids come from an earlier run.
void collect_live_worker_ids(const pane::PaneTree& tree, std::set<std::uint64_t>& wanted) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        if (!pane.agent) return;
        for (const agent::session::WorkerEntry& worker : pane.agent->workers) {
            if (!worker.restored && agent::session::worker_not_ended(worker.status)) wanted.insert(worker.pane);
        }
    });
}

// Adds one tab's panes to the maps and clears nothing, so the caller starts each frame with empty
// maps. State, agent data and agent failures are recorded for every pane, the rest only for wanted
// ones.
void report_pane_states(const pane::PaneTree& tree, const std::set<std::uint64_t>& wanted, PaneStateMaps& maps) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        std::uint8_t activity = pane_activity(pane);
        // Idle and working trade numbers here: pane_activity's 0 (idle) becomes 1 and its 1
        // (working) becomes 0, while 2 stays 2.
        maps.states[pane.id] = activity == 2 ? 2 : activity == 1 ? 0 : 1;
        if (pane.agent) {
            const agent::session::AgentSession& session = *pane.agent;
            maps.tokens[pane.id] = agent::session::token_total(session);
            maps.last_replies[pane.id] = agent::session::last_reply_excerpt(session, kWorkerReplyChars);
            if (std::vector<std::pair<std::string, std::string>> pdfs = agent::session::created_pdfs(session); !pdfs.empty())
                maps.created_pdfs[pane.id] = std::move(pdfs);
        }
        if (auto failure = agent_failure(pane)) maps.failures[pane.id] = std::move(*failure);
        if (!wanted.contains(pane.id)) return;
        maps.directories[pane.id] = pane.cwd;
        if (const shell::Block* block = last_finished_block(pane)) {
            maps.command_ends[pane.id] = CommandEnd{shell::block_plain_text(*block), block->exit_code};
            // An agent's own turn error is kept in preference to a command status. For a plain
            // command, status 2 gives "its command exited with status 2", which note_for turns
            // into a Failed note.
            if (!pane.agent && block->exit_code && *block->exit_code != 0)
                maps.failures[pane.id] = "its command exited with status " + std::to_string(*block->exit_code);
        }
    });
}

// Run this only after report_pane_states has covered every tab. A worker may sit in a later tab
// than its lead, and note_for takes a pane missing from the maps as closed.
void report_worker_outcomes(pane::PaneTree& tree, const PaneStateMaps& maps, const std::set<std::uint64_t>& replaced,
                            std::vector<RestartRecord>& restarts) {
    for_each_pane(tree, [&](pane::Pane& pane) {
        if (pane.agent && !pane.agent->workers.empty()) report_for_orchestrator(pane, maps, replaced, restarts);
    });
}

} // namespace qov::app

// app/src/app/orchestration.cpp
#include "app/src/app/orchestration.hpp"

#include "app/src/agent/session/worker_notes.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/run_command.hpp"
#include "platform/src/text.hpp"

namespace qov::app {
namespace {

// Carries out, once a frame, what the agents in the panes ask of the workspace, and keeps lead
// agents informed about their workers. Requests are collected from all tabs and answered in turn,
// then conversations are opened, then worker states are compared with what the leads last knew.
// Workers that could not start are replaced by built-in ones, and the replacement is remembered so
// that the old pane id still leads to the new pane. References to closed panes are pruned last.
constexpr std::string_view kSubstituteModel = "auto";
constexpr std::string_view kSubstitutedDetail =
    "CLI harness failed to start (command not found) — auto-substituted with a qov-agent worker on the same task";

// Gives nothing when the requesting pane has closed in the meantime; choosing a folder is then
// left to open_background_pane.
std::optional<std::filesystem::path> requester_cwd(Workspace& ws, std::uint64_t requester) {
    if (pane::Pane* pane = find_pane_anywhere(ws, requester)) return pane->cwd;
    return std::nullopt;
}

std::string with_prefix(bool substituted, std::string text) {
    return substituted ? std::string(kSubstitutedPrefix) + text : text;
}

// Typing into a pane the lead did not open, such as the user's own shell,
// would go around the approval every agent command needs.
bool opened_by_requester(Workspace& ws, std::uint64_t requester, std::uint64_t pane) {
    pane::Pane* lead = find_pane_anywhere(ws, requester);
    if (lead == nullptr || !lead->agent) return false;
    // Entries marked restored do not count, even when their pane id matches. A substitute does
    // count, because restart_failed_workers writes its new id into the entry and clears the mark.
    for (const agent::session::WorkerEntry& worker : lead->agent->workers)
        if (!worker.restored && worker.pane == pane) return true;
    return false;
}

std::string status_or_output(pane::Pane& pane) {
    return pane.agent ? agent::session::worker_status_text(*pane.agent) : pane::read_pane_output(pane);
}

// The command's outcome after the opened text, in the words the other pane
// services use, so the agent never believes a refused or failed run is going.
std::string run_outcome_text(pane::Pane& pane, pane::RunOutcome outcome, const std::string& command) {
    const std::string id = std::to_string(pane.id);
    switch (outcome) {
    case pane::RunOutcome::Started:
        return "\n running `" + command + "`.";
    case pane::RunOutcome::SpawnFailed:
        // Reads the last block's output as the reason, so a SpawnFailed outcome must have left at
        // least one block in the pane.
        return ".\n<pane " + id + " could not start the command: " +
               std::string(platform::trim_unicode(pane.blocks.back().output)) + ">";
    case pane::RunOutcome::Blank:
        return ".\n<pane " + id + " ran nothing: the command is blank>";
    case pane::RunOutcome::Busy:
        // Leaves the switch for the return below, which also gives the function an answer should a
        // value without a case arrive.
        break;
    }
    return ".\n<pane " + id + " is busy running a command; nothing was run>";
}

std::string open_pane(Workspace& ws, const CollectedRequest& request, pane::FrameContext& ctx) {
    std::uint64_t id = open_background_pane(ws, requester_cwd(ws, request.requester));
    const std::string opened = "Opened background pane id " + std::to_string(id);
    if (request.op.command.empty()) return opened + ".";
    // Relies on open_background_pane putting the new pane in the last tab: the result is
    // dereferenced without a check, so a change in where such panes go must change this lookup
    // too.
    pane::Pane& pane = *find_pane(ws.tabs.back().root, id);
    const pane::RunOutcome outcome = pane::run_command_in_pane(pane, request.op.command, ctx, pane::StartWait::ForFailure);
    return opened + run_outcome_text(pane, outcome, request.op.command);
}

std::string spawn_agent(Workspace& ws, const CollectedRequest& request) {
    std::uint64_t id = open_background_pane(ws, requester_cwd(ws, request.requester));
    pane::Pane& pane = *find_pane(ws.tabs.back().root, id);
    // The session the pane came with is destroyed before the worker's is created, so the two never
    // exist side by side in one pane.
    pane.agent.reset();
    pane.agent = agent::session::new_worker_session(pane.cwd, id, request.op.model, request.op.task, pane.agent_services);
    std::string ids = std::to_string(id);
    return "Spawned background worker agent (pane id " + ids + ", model " + request.op.model +
           "). Poll it with read_agent(" + ids + ").";
}

std::string answer(Workspace& ws, const CollectedRequest& request, pane::FrameContext& ctx) {
    using agent::turn::PaneOpKind;
    const agent::turn::PaneOp& op = request.op;
    // These three need no existing pane. The other operations leave the switch and share the
    // lookup and the ownership check below.
    switch (op.kind) {
    case agent::turn::PaneOpKind::OpenPane:
        return open_pane(ws, request, ctx);
    case agent::turn::PaneOpKind::SpawnAgent:
        return spawn_agent(ws, request);
    case agent::turn::PaneOpKind::ListPanes: {
        std::string text = "Open panes:\n";
        for (std::size_t i = 0; i < ws.tabs.size(); ++i) describe_panes(ws.tabs[i].root, i, text);
        return text;
    }
    default:
        break;
    }
    // Agents may keep using the id of a worker that was replaced. If worker 5 was restarted as
    // pane 9, a request for 5 is meant to reach 9, with `substituted` set so that the answer says
    // so.
    auto [id, substituted] = resolve_pane_id(ws, op.pane);
    pane::Pane* pane = find_pane_anywhere(ws, id);
    bool worker_op = op.kind == agent::turn::PaneOpKind::SendAgent || op.kind == agent::turn::PaneOpKind::ReadAgent;
    if (pane == nullptr) return (worker_op ? "Worker pane " : "Pane ") + std::to_string(id) + " not found.";
    const bool sends = op.kind == agent::turn::PaneOpKind::SendKeys || op.kind == agent::turn::PaneOpKind::SendAgent;
    // Checked against the resolved id, since the lead's entry holds the substitute's id after a
    // restart. The refusal names the id the agent asked for. Reading is not bound to this check.
    if (sends && !opened_by_requester(ws, request.requester, id))
        return "<pane " + std::to_string(op.pane) + " was not opened by this agent; nothing was sent>";
    switch (op.kind) {
    case agent::turn::PaneOpKind::SendKeys:
        // Keys meant for the command-line program that was replaced reach an agent here, so they
        // are delivered as a message to the worker, not typed into a shell.
        if (substituted && pane->agent) return with_prefix(true, pane::send_to_worker(*pane, op.text));
        return with_prefix(substituted, pane::run_or_send_in_pane(*pane, op.text, ctx));
    case agent::turn::PaneOpKind::ReadPane:
        // A substitute reports its agent's status, since its work happens in the agent session; a
        // pane that was not replaced gives its output.
        return substituted ? with_prefix(true, status_or_output(*pane)) : pane::read_pane_output(*pane);
    case agent::turn::PaneOpKind::SendAgent:
        return with_prefix(substituted, pane::send_to_worker(*pane, op.text));
    default:  // ReadAgent
        return with_prefix(substituted, status_or_output(*pane));
    }
}

// Holds both ends of each replacement: if 5 became 9, the set has 5 and 9. Substitutes are thus
// known as well as the workers they replaced.
std::set<std::uint64_t> replaced_ids(const Workspace& ws) {
    std::set<std::uint64_t> ids;
    for (const auto& [from, to] : ws.replaced_panes) {
        ids.insert(from);
        ids.insert(to);
    }
    return ids;
}

} // namespace

void carry_out_requests(Workspace& ws, std::vector<CollectedRequest> requests, pane::FrameContext& ctx) {
    // Each request gets one reply, in order, so a later request already sees the panes an earlier
    // one opened.
    for (CollectedRequest& request : requests) request.reply.send(answer(ws, request, ctx));
}

void restart_failed_workers(Workspace& ws, const std::vector<RestartRecord>& restarts) {
    for (const RestartRecord& restart : restarts) {
        std::uint64_t id = open_background_pane(ws, restart.directory);
        pane::Pane& pane = *find_pane(ws.tabs.back().root, id);
        pane.agent = agent::session::new_worker_session(pane.cwd, id, std::string(kSubstituteModel), restart.task, pane.agent_services);
        // Recorded even if the lead is gone, so requests from any pane that still names the old id
        // can be redirected.
        ws.replaced_panes[restart.worker_pane] = id;
        pane::Pane* lead = find_pane_anywhere(ws, restart.orchestrator_pane);
        if (lead != nullptr && lead->agent) {
            for (agent::session::WorkerEntry& worker : lead->agent->workers) {
                // The entry is rewritten in place instead of added anew: the lead keeps one entry
                // for the task, with the counters and error of the failed run cleared.
                if (worker.pane != restart.worker_pane) continue;
                worker.pane = id;
                worker.harness = agent::session::HarnessChoice::QovAgent;
                worker.restored = false;
                worker.model = kSubstituteModel;
                worker.tokens = 0;
                worker.mark = 0;
                worker.status = agent::session::WorkerStatus::Starting;
                worker.error.clear();
            }
            agent::session::push_worker_note(*lead->agent, restart.name, agent::session::WorkerNoteKind::Failed,
                                    std::string(kSubstitutedDetail));
        }
        // Closed last, after the new pane exists and the lead's entry points to it, so the entry
        // does not name a closed pane in between.
        close_pane(ws, restart.worker_pane);
    }
}

void orchestration_frame_step(Workspace& ws, pane::FrameContext& ctx) {
    // Collected from all tabs before any is answered, because answering can add a tab to the very
    // list this loop walks.
    std::vector<CollectedRequest> requests;
    for (pane::Tab& tab : ws.tabs) take_agent_requests(tab.root, requests);
    carry_out_requests(ws, std::move(requests), ctx);

    std::vector<OpenRequest> opens;
    for (pane::Tab& tab : ws.tabs) take_open_requests(tab.root, opens);
    for (const auto& [file, mode, pane_id] : opens) {
        // Bit 2 wins over bit 1: mode 3 or 2 opens in the asking pane, mode 1 in a split, and mode
        // 0 in a tab. The pane id matters just for the first.
        if (mode & 2) {
            open_conversation_in_place(ws, pane_id, file);
        } else if (mode & 1) {
            open_conversation_in_split(ws, file);
        } else {
            open_conversation_in_tab(ws, file);
        }
    }

    // Two full passes, because a worker can sit in an earlier tab than its lead: the wanted ids
    // must be complete before states are gathered.
    std::set<std::uint64_t> wanted;
    for (const pane::Tab& tab : ws.tabs) collect_live_worker_ids(tab.root, wanted);
    PaneStateMaps maps;
    for (const pane::Tab& tab : ws.tabs) report_pane_states(tab.root, wanted, maps);
    std::vector<RestartRecord> restarts;
    // Taken before this frame's restarts, which are themselves put off until all tabs have
    // reported, since they open and close panes.
    std::set<std::uint64_t> replaced = replaced_ids(ws);
    for (pane::Tab& tab : ws.tabs) report_worker_outcomes(tab.root, maps, replaced, restarts);
    restart_failed_workers(ws, restarts);

    // Pruned only after the reports, so a worker whose pane closed gets its
    // "failed" note before it leaves the list.
    std::set<std::uint64_t> ids;
    // Gathered after the restarts, so the new substitutes count as present and their leads keep
    // them.
    for (const pane::Tab& tab : ws.tabs) collect_pane_ids(tab.root, ids);
    for (pane::Tab& tab : ws.tabs) prune_agent_pane_refs(tab.root, ids);
}

} // namespace qov::app

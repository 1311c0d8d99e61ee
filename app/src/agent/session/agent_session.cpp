/*
 * Builds the different kinds of agent session from one common base and answers questions about
 * their state. base_session sets up the system prompt, permissions, model and identity; the
 * builders then adjust title, role flags, model and prompt. The first prompt is submitted last,
 * because the turn it starts should see the finished session. Local sessions can be pointed at a
 * host over ssh, which changes prompt, directory and target together. The totals at the end rest
 * on a tally cached in the session, which grows with the transcript.
 */
#include "app/src/agent/session/agent_session.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/session_threads.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/session/system_prompts.hpp"

namespace qov::agent::session {
namespace {

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge number in the
    // unsigned type; 0 is returned instead.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// True for empty text as well. The range '\t' to '\r' covers tab, newline, vertical tab, form feed
// and carriage return; other Unicode spaces count as text.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Steps shared by every kind: the plain agent before its first prompt.
AgentSession base_session(const std::filesystem::path& dir, std::uint64_t pane_id, SessionServicesPtr services) {
    AgentSession session;
    session.services = std::move(services);
    session.history.push_back(relay::WireMessage{.role = "system", .content = agent_system_prompt(dir)});
    // Reads through session.services, so the services have to be moved in before this line.
    const auto settings = session_settings(session);
    // Permission is granted in advance only under AgentDecides; any other mode leaves this and the
    // next field false.
    session.allow_edits = settings->perm_edits == records::PermissionMode::AgentDecides;
    session.allow_commands = settings->perm_commands == records::PermissionMode::AgentDecides;
    session.model = settings->default_model_base;
    session.owner_uid = convo::current_owner_uid();
    session.created_epoch = unix_seconds_now();
    session.cwd = dir.string();
    session.pane_id = pane_id;
    return session;
}

// Does nothing when the history doesn't start with a system message, so a user message can't be
// overwritten by a prompt.
void replace_system_message(AgentSession& session, std::string prompt) {
    if (!session.history.empty() && session.history.front().role == "system")
        session.history.front().content = std::move(prompt);
}

// A missing or blank prompt leaves the session idle, with no turn started.
void submit_if_given(AgentSession& session, std::optional<std::string> prompt) {
    if (prompt && !is_blank(*prompt)) submit_prompt(session, std::move(*prompt), session.cwd);
}

bool is_listed_model(std::string_view id) {
    return std::any_of(turn::kModelTable.begin(), turn::kModelTable.end(), [&](const turn::ModelSpec& row) { return row.id == id; });
}

// Shared by both orchestrator kinds. `agent_workers` picks the title, the prompt and which one of
// the two role flags is set; session_mode later reads those flags.
AgentSession new_lead_session(const std::filesystem::path& dir, std::optional<std::string> first_prompt,
                              std::uint64_t pane_id, bool agent_workers, SessionServicesPtr services) {
    AgentSession session = base_session(dir, pane_id, std::move(services));
    session.title = agent_workers ? "Orchestrator (agents)" : "Orchestrator";
    session.autonomous = true;
    (agent_workers ? session.orchestrator_agent : session.orchestrator_cli) = true;
    // Replaces the default that base_session chose: lead sessions have a model setting of their
    // own.
    session.model = session_settings(session)->default_model_full_terminal;
    replace_system_message(session, agent_workers ? agent_orchestrator_system_prompt() : orchestrator_system_prompt());
    submit_if_given(session, std::move(first_prompt));
    return session;
}

// The SSH system prompt, the remote directory and the target replace the
// local ones.
void point_at_host(AgentSession& session, std::string host, std::vector<std::string> args) {
    // The prompt and the directory both read `host`, so they must be set before it is moved into
    // the target. Host "box" gives the directory "box:~".
    if (!session.history.empty()) session.history.front().content = ssh_system_prompt(host);
    session.cwd = host + ":~";
    session.ssh = turn::SshTarget{std::move(host), std::move(args)};
}

} // namespace

// Counts up from 1, so 0 is free to mean "no serial". The atomic increment gives different numbers
// to callers on different threads.
std::uint64_t next_view_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

AgentSession new_agent_session(const std::filesystem::path& dir, std::optional<std::string> first_prompt,
                               std::uint64_t pane_id, SessionServicesPtr services) {
    AgentSession session = base_session(dir, pane_id, std::move(services));
    submit_if_given(session, std::move(first_prompt));
    return session;
}

AgentSession new_ssh_agent_session(const std::filesystem::path& dir, std::uint64_t pane_id, std::string host,
                                   std::vector<std::string> args, SessionServicesPtr services) {
    // Starts out as a local session, prompt and directory included, which point_at_host then
    // overwrites. No first prompt is taken here.
    AgentSession session = base_session(dir, pane_id, std::move(services));
    point_at_host(session, std::move(host), std::move(args));
    return session;
}

// A live target comes before an offline one. The pointer leads into the session, so it must not be
// kept once either target is changed or the session is gone.
const turn::SshTarget* session_host(const AgentSession& session) {
    if (session.ssh) return &*session.ssh;
    if (session.offline_host) return &*session.offline_host;
    return nullptr;
}

bool reconnect_host(AgentSession& session) {
    // Refuses while a turn runs, since the switch replaces the system prompt and the directory,
    // and also for a read-only session or an empty host name.
    if (!session.offline_host || session.offline_host->host.empty() || session.busy || session.read_only) return false;
    turn::SshTarget target = std::move(*session.offline_host);
    // Cleared once the target has been moved out, so the host isn't held as offline and live at
    // the same time.
    session.offline_host.reset();
    switch_to_ssh(session, std::move(target.host), std::move(target.args));
    return true;
}

void switch_to_ssh(AgentSession& session, std::string host, std::vector<std::string> args) {
    // Built first, because `host` is moved away on the next line.
    std::string notice = "✦ Agent tools now run on " + host + " over ssh";
    point_at_host(session, std::move(host), std::move(args));
    session.items.push_back({records::ChatItem::Notice{std::move(notice)}});
    session.scroll_to_end = true;
}

AgentSession new_worker_session(const std::filesystem::path& dir, std::uint64_t pane_id, const std::string& model,
                                const std::string& task, SessionServicesPtr services) {
    AgentSession session = base_session(dir, pane_id, std::move(services));
    session.title = "Worker";
    session.autonomous = true;
    session.worker = true;
    // With "auto" or an id that isn't in the table, the worker keeps the default model from the
    // settings instead of failing.
    if (model != "auto" && is_listed_model(model)) session.model = model;
    replace_system_message(session, worker_system_prompt());
    submit_if_given(session, task);
    return session;
}

AgentSession new_orchestrator_session(const std::filesystem::path& dir, std::optional<std::string> first_prompt,
                                      std::uint64_t pane_id, SessionServicesPtr services) {
    return new_lead_session(dir, std::move(first_prompt), pane_id, false, std::move(services));
}

AgentSession new_agent_orchestrator_session(const std::filesystem::path& dir,
                                            std::optional<std::string> first_prompt, std::uint64_t pane_id,
                                            SessionServicesPtr services) {
    return new_lead_session(dir, std::move(first_prompt), pane_id, true, std::move(services));
}

std::shared_ptr<const records::QovSettings> session_settings(const AgentSession& session) {
    return services_settings(session.services);
}

// The first flag that is set decides, so an orchestrator flag outranks the worker flag.
turn::AgentMode session_mode(const AgentSession& session) {
    if (session.orchestrator_agent) return turn::AgentMode::OrchestratorAgent;
    if (session.orchestrator_cli) return turn::AgentMode::OrchestratorCli;
    if (session.worker) return turn::AgentMode::Worker;
    return turn::AgentMode::Normal;
}

std::string_view harness_label(HarnessChoice harness) {
    switch (harness) {
    case HarnessChoice::Claude: return "claude";
    case HarnessChoice::Codex: return "codex";
    case HarnessChoice::Shell: return "shell";
    case HarnessChoice::QovAgent: break;
    }
    return "qov-agent";
}

void add_notice(AgentSession& session, std::string text) {
    session.items.push_back(ChatItem{ChatItem::Notice{std::move(text)}});
    session.scroll_to_end = true;
}

bool needs_attention(const AgentSession& session) {
    return session.approval_reply || session.question_reply || session.pending_spawn;
}

// Ordered by urgency: a waiting request shows as blocked even while the turn is busy, and a busy
// turn hides how the previous one ended. A session that has not run a turn counts as done.
WorkState session_work_state(const AgentSession& session) {
    if (needs_attention(session)) return WorkState::Blocked;
    if (session.busy) return WorkState::Running;
    switch (session.last_turn_end) {
    case TurnEnd::Failed: return WorkState::Failed;
    case TurnEnd::Stopped: return WorkState::Stopped;
    case TurnEnd::None:
    case TurnEnd::Done: break;
    }
    return WorkState::Done;
}

// Restored entries stay whether or not their pane is live; the others go as soon as their pane is
// missing from the set.
void prune_workers(AgentSession& session, const std::set<std::uint64_t>& live_panes) {
    std::erase_if(session.workers, [&](const WorkerEntry& w) { return !w.restored && !live_panes.contains(w.pane); });
}

namespace {

std::uint64_t answer_tokens(const ChatItem& item) {
    const auto* assistant = std::get_if<ChatItem::Assistant>(&item.value);
    if (assistant == nullptr || !assistant->usage) return 0;
    // The first operand is widened so that the sum is made in 64 bits.
    return std::uint64_t{assistant->usage->prompt_tokens} + assistant->usage->completion_tokens;
}

// The tally brought up to every item but the last.
const TranscriptTally& settled_tally(const AgentSession& session) {
    // Callers hold a const session, yet this updates its cache in place. An item is counted once,
    // so later changes to its usage go unseen unless the tally is reset.
    TranscriptTally& tally = session.tally;
    // The last item is left out because it may still be changing; callers add its share fresh each
    // time.
    const std::size_t settled = session.items.empty() ? 0 : session.items.size() - 1;
    // A transcript that became shorter makes the cached sums wrong, so counting restarts. With 5
    // items 4 are settled; cut to 3, only 2 are, and 4 > 2 resets the tally.
    if (tally.counted > settled) tally = {};
    for (; tally.counted < settled; ++tally.counted) {
        const ChatItem& item = session.items[tally.counted];
        tally.tokens += answer_tokens(item);
        if (const auto* pdf = std::get_if<ChatItem::Pdf>(&item.value)) tally.pdfs.emplace_back(pdf->path, pdf->backend);
    }
    return tally;
}

} // namespace

// With answers of 100, 50 and 30 tokens, the tally holds 150 and the last answer brings the total
// to 180.
std::uint64_t token_total(const AgentSession& session) {
    const std::uint64_t settled = settled_tally(session).tokens;
    return session.items.empty() ? settled : settled + answer_tokens(session.items.back());
}

std::vector<std::pair<std::string, std::string>> created_pdfs(const AgentSession& session) {
    // A copy, so adding the last item's PDF below doesn't enter it into the tally, where it would
    // be counted again once settled.
    std::vector<std::pair<std::string, std::string>> pdfs = settled_tally(session).pdfs;
    if (!session.items.empty())
        if (const auto* pdf = std::get_if<ChatItem::Pdf>(&session.items.back().value)) pdfs.emplace_back(pdf->path, pdf->backend);
    return pdfs;
}

} // namespace qov::agent::session

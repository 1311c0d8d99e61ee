/*
 * Carries the user's decisions to a running turn and winds the turn down when it ends. A waiting
 * request is a sender held in the session plus, for approvals and questions, the index of its card
 * in the transcript. Answering moves the sender out and clears the slot, updates the card, then
 * sends, so the same request can't be answered twice. The stop, fast-forward and plan flags are
 * atomics reached through pointers. end_turn raises the stop flag first, then releases whatever
 * the turn waits on, and lets go of its event channel last.
 */
#include "app/src/agent/session/actions.hpp"

#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_store.hpp"

namespace qov::agent::session {
namespace {

// answer_question looks for this text at the start of an answer to abandon the open plan. An
// answer that only begins with it, such as one with a remark added, counts too.
constexpr std::string_view kKeepPlanning = "Keep planning";
constexpr std::string_view kLeftUndecided = "Left plan mode without deciding on this plan";
constexpr std::string_view kPlanApproved = "Plan mode OFF — carrying out the approved plan.";
constexpr std::string_view kPlanTurnedOff =
    "Plan mode OFF — you turned it off. Qov can change files and run commands again (approvals still apply).";
constexpr std::string_view kFastForwarding = "⏩ Fast-forwarding — the rest of this turn runs without asking.";
constexpr std::string_view kStopped = "⏹ Stopped.";
constexpr std::string_view kRejected = "Rejected — no additional agents will be started.";
constexpr std::string_view kPlanStillOn =
    "No decision was made on that plan, so Plan mode is STILL ON — Qov can research but cannot change anything. "
    "Approve a plan, or turn it off with the ✦ Plan chip below the input.";

// Gives null when the index is past the end or the item is of another kind. Callers then skip the
// card but still send the reply, so a missing card doesn't keep the turn waiting.
template <class T>
T* item_at(AgentSession& session, std::size_t index) {
    return index < session.items.size() ? std::get_if<T>(&session.items[index].value) : nullptr;
}

template <class T>
const T* item_at(const AgentSession& session, std::size_t index) {
    return index < session.items.size() ? std::get_if<T>(&session.items[index].value) : nullptr;
}

bool plan_is_open(const AgentSession& session) {
    return session.plan && (session.plan_status == PlanStatus::AwaitingApproval ||
                            session.plan_status == PlanStatus::InProgress);
}

void mark_approval_card(AgentSession& session, std::size_t card, bool allowed) {
    if (auto* approval = item_at<ChatItem::Approval>(session, card)) approval->decided = allowed;
}

void send_spawn_answer(AgentSession& session, bool accepted) {
    PendingSpawn spawn = std::move(*session.pending_spawn);
    session.pending_spawn.reset();
    // Read before the workers are moved into the reply, because the notice below still needs the
    // number.
    const std::size_t count = spawn.workers.size();
    (void)spawn.reply.send(accepted ? std::optional(std::move(spawn.workers)) : std::nullopt);
    if (!accepted) {
        add_notice(session, std::string(kRejected));
        return;
    }
    add_notice(session, "Accepted — starting " + std::to_string(count) + " agent" + (count == 1 ? "" : "s") + "…");
}

void settle_plan(AgentSession& session, EndReason reason) {
    if (!session.plan) return;
    const PlanStatus status = session.plan_status;
    if (status == PlanStatus::Completed || status == PlanStatus::Abandoned) return;
    // Only a plan that was being carried out when the turn ended by itself becomes completed. The
    // other open cases fall through and are abandoned.
    if (status == PlanStatus::InProgress && reason == EndReason::Ended) {
        session.plan_status = PlanStatus::Completed;
        return;
    }
    session.plan_status = PlanStatus::Abandoned;
    // Uses the status saved above, as the field has just been overwritten. The notice is left out
    // on Closed, when the session is being dropped.
    if (status == PlanStatus::AwaitingApproval && turn::flag_is_set(session.plan_mode) && reason != EndReason::Closed)
        add_notice(session, std::string(kPlanStillOn));
}

// Without a newline, find returns npos and substr keeps the whole text. "git status\r\nls" gives
// "git status".
std::string_view first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

std::string_view unanswered_text(EndReason reason) {
    switch (reason) {
    case EndReason::Stopped: return "Unanswered — the turn was stopped.";
    case EndReason::Ended: return "Unanswered — the turn ended.";
    case EndReason::Replaced: return "Unanswered — a new prompt replaced this turn.";
    // Leaves the switch to share the final return, which also serves a value outside the enum.
    case EndReason::Closed: break;
    }
    return "Unanswered — the conversation was closed.";
}

// The slot is emptied before the reply is sent, so a second click on the same card returns false.
// Any decision other than Deny marks the card as allowed.
bool answer_approval(AgentSession& session, std::size_t card, turn::ApprovalDecision decision) {
    if (!session.approval_reply || session.approval_card != card) return false;
    platform::Sender<std::uint8_t> reply = std::move(*session.approval_reply);
    session.approval_reply.reset();
    mark_approval_card(session, card, decision != turn::ApprovalDecision::Deny);
    (void)reply.send(static_cast<std::uint8_t>(decision));
    return true;
}

bool answer_question(AgentSession& session, std::size_t card, std::string answer) {
    if (!session.question_reply || session.question_card != card) return false;
    platform::Sender<std::string> reply = std::move(*session.question_reply);
    session.question_reply.reset();
    if (auto* question = item_at<ChatItem::Question>(session, card)) question->answer = answer;
    // Must run before the answer is moved into the reply on the next line; the card has already
    // taken its own copy.
    if (answer.starts_with(kKeepPlanning) && plan_is_open(session)) session.plan_status = PlanStatus::Abandoned;
    (void)reply.send(std::move(answer));
    session.scroll_to_end = true;
    return true;
}

void accept_spawn_request(AgentSession& session) {
    if (session.pending_spawn) send_spawn_answer(session, true);
}

void reject_spawn_request(AgentSession& session) {
    if (session.pending_spawn) send_spawn_answer(session, false);
}

// Falls back to a general text when the waiting index no longer leads to an approval card. For a
// command of several lines only the first is shown.
std::optional<std::string> approval_summary(const AgentSession& session) {
    if (!session.approval_reply) return std::nullopt;
    const auto* approval = item_at<ChatItem::Approval>(session, session.approval_card);
    if (approval == nullptr) return "Needs your approval";
    const std::string line(first_line(approval->command));
    return (approval->kind == "edit" ? "Wants to edit: " : "Wants to run: ") + line;
}

void leave_plan_mode(AgentSession& session, PlanExit exit) {
    const bool approved = exit == PlanExit::Approved;
    // Turning plan mode off while it is already off leaves this field alone, so the record of an
    // earlier approved exit isn't overwritten.
    if (approved || session.plan_mode->load()) session.plan_off_approved = approved;
    if (approved) {
        session.plan_mode->store(false);
        if (plan_is_open(session)) session.plan_status = PlanStatus::InProgress;
        add_notice(session, std::string(kPlanApproved));
        return;
    }
    if (!session.plan_mode->load()) return;
    session.plan_mode->store(false);
    if (session.plan && session.plan_status == PlanStatus::AwaitingApproval) {
        // Answers the waiting question so that the turn gets a reply instead of staying blocked.
        // This text doesn't start with "Keep planning", so answer_question leaves the plan open
        // and the next line abandons it.
        if (session.question_reply) answer_question(session, session.question_card, std::string(kLeftUndecided));
        if (plan_is_open(session)) session.plan_status = PlanStatus::Abandoned;
    }
    add_notice(session, std::string(kPlanTurnedOff));
}

void fast_forward_turn(AgentSession& session) {
    // The exchange comes last, so the flag is raised only for a busy session that isn't
    // autonomous. It returns the old value, which makes a second call stop here without another
    // notice.
    if (!session.busy || session.autonomous || session.fast_forward->exchange(true)) return;
    // The flag is already up at this point, so a turn that wakes on this answer can see it. The
    // approval itself is granted once only.
    if (session.approval_reply) answer_approval(session, session.approval_card, turn::ApprovalDecision::AllowOnce);
    accept_spawn_request(session);
    add_notice(session, std::string(kFastForwarding));
}

void stop_turn(AgentSession& session) {
    // A session that isn't busy but still has a request waiting can be stopped too.
    if (!session.busy && !needs_attention(session)) return;
    end_turn(session, EndReason::Stopped);
    // Added before the save, so the stored transcript includes it.
    add_notice(session, std::string(kStopped));
    // The turn's own stop event never arrives once the channel is dropped.
    save_session(session);
}

void deny_pending_approval(AgentSession& session) {
    if (!session.approval_reply) return;
    answer_approval(session, session.approval_card, turn::ApprovalDecision::Deny);
}

constexpr std::string_view kStoppedNote = "<stopped>";

bool end_turn(AgentSession& session, EndReason reason) {
    // Raised before any reply goes out: a turn woken by the denial below then finds the stop flag
    // set.
    session.stop->store(true);
    session.fast_forward->store(false);
    // This and the next value are read before the requests are cleared; afterwards both would be
    // false and the return value would lose its meaning.
    const bool left_open = needs_attention(session);
    const bool had_pane_requests = !session.pane_requests.empty();
    deny_pending_approval(session);
    if (session.question_reply) {
        // Dropping the sender tells the turn that there is no answer. The card index stays valid
        // for the lookup that follows.
        session.question_reply.reset();
        auto* question = item_at<ChatItem::Question>(session, session.question_card);
        if (question != nullptr && !question->answer) question->abandoned = std::string(unanswered_text(reason));
    }
    if (session.pending_spawn) {
        (void)session.pending_spawn->reply.send(std::nullopt);
        session.pending_spawn.reset();
    }
    session.pane_requests.clear();
    settle_plan(session, reason);
    finish_assistant_item(session, std::nullopt);
    for (ChatItem& item : session.items) {
        // The call's own end never arrives once the turn's events are gone:
        // a row still running shows stopped.
        if (auto* tool = std::get_if<ChatItem::Tool>(&item.value); tool && tool->status == records::ToolStatus::Running) {
            tool->status = records::ToolStatus::Denied;
            // The check for the ending keeps the note from being added twice. Output "abc" becomes
            // "abc\n<stopped>", and empty output becomes the note alone.
            if (!tool->output.ends_with(kStoppedNote)) tool->output += (tool->output.empty() ? "" : "\n") + std::string(kStoppedNote);
            continue;
        }
        auto* assistant = std::get_if<ChatItem::Assistant>(&item.value);
        // An unfinished answer with neither text nor thinking is passed over and not marked done.
        if (assistant == nullptr || assistant->done || (assistant->text.empty() && assistant->thinking.empty()))
            continue;
        assistant->done = true;
        assistant->is_thinking_open = false;
    }
    session.busy = false;
    session.events.reset();
    session.turn_started_at.reset();
    return left_open || had_pane_requests;
}

} // namespace qov::agent::session

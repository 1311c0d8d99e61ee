// app/src/agent/session/actions.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"

namespace qov::agent::session {

// The user's answers to a running turn and the ends of a turn (UI thread).
// Every reply taken out of the session is sent or dropped at once: dropping
// is the turn thread's "no answer" (deny, for an approval).

enum class EndReason : std::uint8_t {
    Stopped = 0,   // the user stopped the turn
    Ended = 1,     // finished, failed or needs sign-in
    Replaced = 2,  // a new prompt took over
    Closed = 3,    // the session is being dropped
};

// The text written into every question card the turn left unanswered.
std::string_view unanswered_text(EndReason reason);

// Each acts only when `card` is the card the turn waits on, so a stale card
// can never answer a newer request; true when it answered.
bool answer_approval(AgentSession& session, std::size_t card, turn::ApprovalDecision decision);
bool answer_question(AgentSession& session, std::size_t card, std::string answer);

void accept_spawn_request(AgentSession& session);
void reject_spawn_request(AgentSession& session);

// "Wants to run: …", "Wants to edit: …" or "Needs your approval"; none when
// no approval waits.
std::optional<std::string> approval_summary(const AgentSession& session);

// Plan mode ends either with the plan approved or turned off without one.
enum class PlanExit : bool { TurnedOff, Approved };
void leave_plan_mode(AgentSession& session, PlanExit exit);
void fast_forward_turn(AgentSession& session);
void stop_turn(AgentSession& session);

// Denies the approval the turn waits on, if any, and marks its card denied.
void deny_pending_approval(AgentSession& session);

// Winds the turn down and closes what it left open. True when it left an
// approval, a question or a spawn request unanswered, or had pane requests
// queued.
bool end_turn(AgentSession& session, EndReason reason);

} // namespace qov::agent::session

// app/src/agent/turn/approvals.cpp
#include "app/src/agent/turn/approvals.hpp"

namespace qov::agent::turn {

// Holds the turn until the user has decided. The question goes out as an event that carries the
// sending end of a one-byte channel, and the receiving end here waits for the decision. Only an
// explicit allow lets the caller go on.
bool ask_approval(const ApprovalContext& context, ApprovalKind kind, const std::string& subject, const std::string& place,
                  bool& always_allowed) {
    if (always_allowed || context.autonomous || flag_is_set(context.fast_forward)) return true;
    auto [reply, answer] = platform::make_channel<std::uint8_t>();
    // The sender moves into the event and no copy stays here, so dropping the event closes the
    // channel and ends the wait below.
    send_event(context.events, TurnEvent::ApprovalRequest{std::move(reply), kind, subject, place});
    auto byte = answer.recv();
    if (!byte) return false;
    switch (approval_decision_from_byte(*byte)) {
    case ApprovalDecision::AllowOnce: return true;
    case ApprovalDecision::AlwaysAllow:
        always_allowed = true;
        send_event(context.events, TurnEvent::AlwaysAllowed{kind});
        return true;
    case ApprovalDecision::Deny: return false;
    }
    return false;
}

} // namespace qov::agent::turn

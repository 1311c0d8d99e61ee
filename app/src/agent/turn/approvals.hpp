// app/src/agent/turn/approvals.hpp
#pragma once
#include <string>

#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::turn {

// What the approval gate needs of the turn, fixed when the turn starts.
struct ApprovalContext {
    bool autonomous = false;  // copied at turn start
    SharedFlag fast_forward;  // read live on every check
    TurnEventSender events;
};

// True to go ahead. Passes at once (no event) when `always_allowed`, the
// autonomous flag or fast-forward is set; otherwise sends an
// ApprovalRequest and blocks on its reply without a time limit. AlwaysAllow
// sets `always_allowed` and sends AlwaysAllowed; a deny, a stray byte or a
// reply dropped unanswered is false. Turn thread only.
bool ask_approval(const ApprovalContext& context, ApprovalKind kind, const std::string& subject, const std::string& place,
                  bool& always_allowed);

} // namespace qov::agent::turn

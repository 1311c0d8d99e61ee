// app/src/agent/turn/run_turn.hpp
#pragma once
#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/agent/turn/turn_services.hpp"

namespace qov::agent::turn {

// One turn from the first leg to its end, on the calling thread: up to 80
// rounds, each trimming the history, choosing the round's nudge, posting the
// leg to "/v1/agent/stream" and forwarding the streamed events, then running
// the round's tool calls. Every outcome is an event; the last one sent is
// exactly one of Finished (right after HistoryUpdated), Stopped,
// SignInRequired or Error. `services` must be complete.
void run_turn(TurnRequest request, const TurnServices& services, const TurnEventSender& events);

} // namespace qov::agent::turn

// app/src/agent/turn/turn.hpp
#pragma once
#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/agent/turn/turn_services.hpp"

namespace qov::agent::turn {

// Starts the turn on a detached thread of its own that owns the request and
// the services, and returns the receiving end of its events; the caller
// drains it without blocking. A table with unset members starts nothing: the
// receiver then holds one Error naming them and is closed.
TurnEventReceiver start_turn(TurnRequest request, TurnServices services);

} // namespace qov::agent::turn

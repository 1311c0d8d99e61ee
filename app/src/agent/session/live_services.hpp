// app/src/agent/session/live_services.hpp
#pragma once
#include "app/src/agent/turn/turn_services.hpp"

namespace qov::agent::session {

// The services table of a real turn: every member backed by this machine's
// executors; PDF rendering, not built yet, refuses with one clear line.
// Built on the UI thread, used on the turn's threads; the members share no
// unguarded state.
turn::TurnServices live_turn_services();

} // namespace qov::agent::session

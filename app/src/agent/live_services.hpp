// app/src/agent/live_services.hpp
#pragma once
#include <string_view>

#include "app/src/agent/relay_client/turn_services.hpp"

namespace qov::agent {

// The services table of a real turn: every member backed by this machine's
// executors. A tool this build cannot carry out yet answers one clear line
// saying so instead of leaving the table incomplete. Built on the UI thread,
// used on the turn's threads; the members share no unguarded state.
TurnServices live_turn_services();

// The answer of a tool this build lacks: "<{what} is not available in this build>".
std::string not_in_this_build(std::string_view what);

} // namespace qov::agent

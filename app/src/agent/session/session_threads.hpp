// app/src/agent/session/session_threads.hpp
#pragma once
#include <optional>

#include "app/src/agent/session/agent_session.hpp"
#include "platform/src/channel.hpp"

namespace qov::agent::session {

// The short threads that serve a live session. Each owns only the sending
// end of its channel and copies of its inputs; a session dropped meanwhile
// makes its sends fail quietly. The program stops with "failed to spawn
// thread" if the system refuses one.

// The relay health check of a new session, when its services hold one;
// none otherwise (the relay's state then stays unknown).
std::optional<platform::Receiver<bool>> start_relay_probe(const AgentSession& session);

// After a finished turn: the project's shared notes, on a fresh side channel
// that replaces `memory_events` (a refresh still running loses its
// receiver). Only with memory on, a project folder and a session token.
// True when a refresh was started.
bool start_memory_refresh(AgentSession& session);

} // namespace qov::agent::session

// app/src/agent/session/reminders.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/src/agent/session/agent_session.hpp"

namespace qov::agent::session {

// The session-context reminder of one prompt: what changed around the agent
// since the last prompt, and the once-per-session facts, as one
// "<system-reminder>" block; none when there is nothing to say. Records what
// it announced in the session. UI thread; reads caches only, never git.
std::optional<std::string> collect_reminders(AgentSession& session, const std::filesystem::path& dir);

// Forgets every announcement, so the next prompt sends them all again (the
// messages that carried them were compacted away).
void reset_reminders(AgentSession& session);

} // namespace qov::agent::session

// app/src/agent/session/submit.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/prompt_text.hpp"
#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::session {

// The one door through which text reaches the agent (UI thread). Answers the
// session's own slash commands, compacts a full history, adds the reminders,
// the user message and an open answer, and starts the turn. True when the
// session took the text; false while a turn runs or the conversation is
// still opening, so the input keeps it.
// `cwd` is the directory the turn works in.
bool submit_prompt(AgentSession& session, std::string text, const std::string& cwd);

// Compacts the session's history into a checklist summary when it holds more
// than twelve messages; the transcript keeps every item.
void compact_conversation(AgentSession& session, std::optional<std::string> focus);

} // namespace qov::agent::session

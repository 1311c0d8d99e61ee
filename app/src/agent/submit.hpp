// app/src/agent/submit.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/agent/agent_session.hpp"
#include "app/src/agent/prompt_text.hpp"

namespace qov::agent {

// The one door through which text reaches the agent (UI thread). True when
// the session took the prompt; false leaves the caller's text where it was.
bool submit_prompt(AgentSession& session, std::string text, const std::string& cwd);

} // namespace qov::agent

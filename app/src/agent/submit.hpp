// app/src/agent/submit.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/agent/agent_session.hpp"

namespace qov::agent {

// The one door through which text reaches the agent (UI thread). True when
// the session took the prompt; false leaves the caller's text where it was.
bool submit_prompt(AgentSession& session, std::string text, const std::string& cwd);

// The prompt asks for work by several agents at once.
bool asks_for_parallel_work(std::string_view text);

} // namespace qov::agent

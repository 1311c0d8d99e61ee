// app/src/agent/session/system_prompts.hpp
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::session {

// The fixed system messages that open every session's history, one per role.
// Pure functions of their arguments, any thread.

inline constexpr std::string_view kOperatingSystem = "linux";

// The plain agent's prompt. The directory is not written into it: the agent
// learns where it works from the session-context reminders.
std::string agent_system_prompt(const std::filesystem::path& dir);
std::string ssh_system_prompt(std::string_view host);
std::string worker_system_prompt();
std::string orchestrator_system_prompt();        // lead of command-line workers
std::string agent_orchestrator_system_prompt();  // lead of agent workers

// The prompt of a role that runs locally: the plain agent's for Normal.
std::string role_system_prompt(turn::AgentMode mode, const std::filesystem::path& dir);

} // namespace qov::agent::session

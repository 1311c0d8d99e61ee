// app/src/agent/turn/turn_request.cpp
#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::turn {

// Maps an agent mode to its fixed text; a value outside the four enumerators falls through the
// switch and also reads "normal".
std::string_view agent_mode_text(AgentMode mode) {
    switch (mode) {
    case AgentMode::Normal: return "normal";
    case AgentMode::Worker: return "worker";
    case AgentMode::OrchestratorCli: return "orchestrator-cli";
    case AgentMode::OrchestratorAgent: return "orchestrator-agent";
    }
    return "normal";
}

} // namespace qov::agent::turn

// app/src/agent/turn/turn_request.hpp
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/relay/wire_message.hpp"

namespace qov::agent::turn {

// The agent's role as the tool catalogue and the relay see it.
enum class AgentMode : std::uint8_t { Normal = 0, Worker = 1, OrchestratorCli = 2, OrchestratorAgent = 3 };

// "normal", "worker", "orchestrator-cli", "orchestrator-agent".
std::string_view agent_mode_text(AgentMode mode);

struct SshTarget {
    std::string host{};               // the destination as typed
    std::vector<std::string> args{};  // further ssh arguments
    bool operator==(const SshTarget&) const = default;
};

// A flag the session and the turn thread share; read and written without locks.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag make_shared_flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// Everything one turn needs; moved whole into the turn thread, which owns it.
// Only the three flags stay shared with the session.
struct TurnRequest {
    std::string turn_id{};  // "<unix seconds>-<history length>", the same for every leg
    std::vector<relay::WireMessage> history{};
    std::string model = "auto";
    std::string bias = "responsive";
    std::filesystem::path cwd{};
    std::string conversation_id{};
    std::optional<std::string> reasoning{};
    std::optional<SshTarget> ssh{};
    // The conversation's host is not connected: the model is offered no tool.
    bool tools_off = false;
    SharedFlag plan_mode = make_shared_flag();
    SharedFlag stop = make_shared_flag();
    SharedFlag fast_forward = make_shared_flag();
    bool allow_edits = false;     // the turn sets its copy on "Always allow"
    bool allow_commands = false;  // commands and background processes alike
    bool autonomous = false;
    bool memory_enabled = false;
    AgentMode mode = AgentMode::Normal;
    bool relay_checked = false;  // found healthy moments ago: the turn need not ask
};

inline bool flag_is_set(const SharedFlag& flag) { return flag && flag->load(); }

} // namespace qov::agent::turn

// app/src/agent/turn/nudges.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::turn {

// Rounds of a turn are numbered 0 to 79; the last one never offers tools.
inline constexpr std::uint32_t kRoundLimit = 80;

struct LegNudge {
    bool tools_allowed = true;               // false: the leg goes without `tools`
    std::optional<std::string> instruction;  // this leg's closing system reminder
    bool operator==(const LegNudge&) const = default;
};

// What one round may offer and say, from how far the turn has come. Pure.
LegNudge budget_nudge(std::uint32_t round, AgentMode mode, bool autonomous, bool changed, std::uint64_t streak,
                      bool fast_forward);

} // namespace qov::agent::turn

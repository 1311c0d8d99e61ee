// app/src/agent/turn/leg.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::turn {

// "<system-reminder>\n{text}\n</system-reminder>": instructions for the model alone.
std::string wrap_system_reminder(std::string_view text);

// The document of one leg posted to "/v1/agent/stream": the whole history
// (plus the round's nudge as a last system message, never kept), the turn's
// settings, `tools` only when given, `provider_keys` only when a key is
// saved (read anew each leg; the copies are wiped). Reads only; turn thread.
nlohmann::json build_leg_request(const std::string& device_id, const std::string& model, const TurnRequest& request,
                                 const std::optional<std::vector<nlohmann::json>>& tools,
                                 const std::string& project_id, const std::optional<std::string>& nudge_text);

} // namespace qov::agent::turn

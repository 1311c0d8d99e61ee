// app/src/agent/turn/dispatch.hpp
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/approvals.hpp"
#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/agent/turn/turn_services.hpp"

namespace qov::agent::turn {

// The per-turn state the dispatch reads and keeps; created before the first
// round, reported in the turn's usage at the end.
struct DispatchState {
    std::vector<nlohmann::json> tools;       // grows by what tool_search finds
    std::set<std::string> read_cache;        // keys of reads already answered
    std::set<std::string> commands_run;      // read-only git commands already run
    std::set<std::string> changed_files;     // given paths changed this turn
    std::uint32_t tool_calls = 0;
    std::uint64_t changes_made = 0;
    std::uint32_t diff_adds = 0;
    std::uint32_t diff_dels = 0;
    std::uint32_t commands_executed = 0;
    std::uint32_t workers_spawned = 0;  // reset when each round's dispatch begins
    // The round's spawn batch answer by call id: an accepted spec or none (declined).
    std::map<std::string, std::optional<WorkerSpec>> spawn_decisions;
    std::string project_id;
};

enum class DispatchOutcome : std::uint8_t { Done, Stopped };

// Runs the round's calls in order (the read-only ones first, in parallel),
// appending one "tool" message per call to the request's history and
// reporting each call as events. Stopped: the stop flag was seen before a
// call; Stopped has been sent and the turn must end. Turn thread.
DispatchOutcome dispatch_round(const std::vector<records::WireToolCall>& calls, TurnRequest& request,
                               const TurnServices& services, const ApprovalContext& approvals,
                               const TurnEventSender& events, DispatchState& state);

// Arguments text that is not a JSON object reads as an empty object.
nlohmann::json parse_tool_arguments(const std::string& text);

} // namespace qov::agent::turn

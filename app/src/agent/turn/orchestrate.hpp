// app/src/agent/turn/orchestrate.hpp
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::turn {

// A lead agent's workers and panes: the turn plans the round's spawn_agent
// and open_pane calls as one batch the user accepts once, then hands each
// worker to the UI thread as a pane request and waits for its one-text
// answer. Pure functions, except the round trips, which run on the turn
// thread and block it.

struct SpecWithNote {
    WorkerSpec spec;
    std::optional<std::string> note;  // why the layout was replaced
};

struct PaneLayout {
    std::string layout;
    std::optional<std::string> note;
};

// By call id: an accepted spec (with the user's edits) or none (declined).
using SpawnDecisions = std::map<std::string, std::optional<WorkerSpec>>;

// Ids of the calls named exactly spawn_agent or open_pane, in call order.
std::vector<std::string> select_orchestration_calls(const std::vector<records::WireToolCall>& calls);

// worker_spec_from_call of each such call, notes dropped.
std::vector<WorkerSpec> plan_spawn_batch(const std::vector<records::WireToolCall>& calls);

SpecWithNote worker_spec_from_call(const records::WireToolCall& call);

// "right", "down" or "tab" as given; empty gives `fallback`; anything else
// gives "tab" and a note for the model.
PaneLayout parse_pane_layout(const std::string& value, const std::string& fallback);

// Up to three lower-case words of the text's first meaningful piece joined by
// "-", e.g. "build-parser-csv"; "worker" when no word survives.
std::string worker_pane_title(std::string_view text);

// The k-th repeat of a name (k >= 2) becomes "name-k".
void make_names_unique(std::vector<WorkerSpec>& workers);

// The first non-blank line of the round's answer, cut to 220 characters; a
// standard sentence with the worker count when there is none.
std::string spawn_summary(std::string_view answer, std::size_t workers);

// The line a command-line worker pane runs, the task quoted for any POSIX
// shell; the worker's own command for a shell or built-in worker.
std::string harness_command_line(const WorkerSpec& spec);

// The decimal id right after the first "pane id " in a UI reply.
std::optional<std::uint64_t> pane_id_from_reply(std::string_view reply);

// Asks once for the round's batch (not when autonomous or fast-forwarded, or
// without orchestration calls) and returns the answer per call id. Every
// call the answer leaves out is declined, so nothing runs unasked.
SpawnDecisions decide_spawn_batch(const std::vector<records::WireToolCall>& calls, const TurnRequest& request,
                                  const TurnEventSender& events);

// One worker's round trip: the card events, the pane request, the wait, and
// WorkerStarted when the reply names a pane id (counted in `spawned`).
std::string run_orchestration_tool(const TurnEventSender& events, const WorkerSpec& spec, std::uint32_t& spawned);

std::string orchestration_unavailable_text();

} // namespace qov::agent::turn

// app/src/agent/ui/panel/spawn_card.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::panel {

// The card where the user answers a request to start worker agents.

// Names the request a card was drawn for, so an answer meant for it never
// reaches a newer one.
std::string spawn_request_key(const session::PendingSpawn& request);

enum class SpawnAnswer : std::uint8_t { Accept, Reject };
// Answers the waiting request when it is still the one `key` names; true when
// it answered.
bool answer_spawn_card(session::AgentSession& session, std::string_view key, SpawnAnswer answer);

// The chip's initial: the first character, upper-cased when ASCII; "W" for an empty name.
std::string worker_initial(std::string_view name);
// The first 20 characters (code points) of the name.
std::string worker_chip_name(std::string_view name);
// The harness box's closed text: the first worker's harness, or "qov-agent".
std::string_view spawn_harness_text(const std::vector<agent::turn::WorkerSpec>& workers);
// The model box's closed text for a value: "auto (genius)" for "auto".
std::string spawn_model_text(std::string_view model);
// Gives every worker the harness or the model chosen in the boxes.
void set_workers_harness(std::vector<agent::turn::WorkerSpec>& workers, session::HarnessChoice harness);
void set_workers_model(std::vector<agent::turn::WorkerSpec>& workers, std::string_view model);

// Draws the card in `region` of the current area (nothing when the region is
// empty or no request waits) and answers the request on Accept or Reject.
void draw_spawn_card(::qov::ui::Frame& f, session::AgentSession& session, ::qov::ui::Rect region, bool light);
// The same card under the name the orchestration side knows it by.
inline void draw_spawn_permission_card(::qov::ui::Frame& f, session::AgentSession& session, ::qov::ui::Rect region, bool light) {
    draw_spawn_card(f, session, region, light);
}

} // namespace qov::agent::ui::panel

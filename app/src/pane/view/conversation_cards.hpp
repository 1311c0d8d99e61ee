// app/src/pane/view/conversation_cards.hpp
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// Two small widgets that keep a pane's agent conversations within reach
// while it shows its terminal view. UI thread.

// One 34-point card for a conversation put away in this pane, across the
// available width; true when clicked.
inline constexpr float kConversationCardHeight = 34;
bool convo_mini(ui::Frame& f, std::string_view text);

// The pill's text: still working, or finished and ready to open again.
std::string background_pill_text(const agent::session::AgentSession& agent);

// A floating pill at `at` (its top-left corner) over a pane whose agent is
// minimized; a click brings the agent view back (clears `minimized`).
void draw_background_pill(ui::Frame& f, std::uint64_t pane_id, ImVec2 at, agent::session::AgentSession& agent);

} // namespace qov::pane::view

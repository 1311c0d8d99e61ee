// app/src/agent/session/poll.hpp
#pragma once
#include <chrono>
#include <optional>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/records/usage.hpp"

namespace qov::agent::session {

// The soonest repaint a poll asks for; the pane's frame passes it on.
struct RepaintRequest {
    std::optional<std::chrono::milliseconds> after{};
    void repaint(std::chrono::milliseconds delay) { after = after ? std::min(*after, delay) : delay; }
};

// Applies what the running turn, the inline command and the session's side
// channels sent since the last frame. Never waits; the turn's events take at
// most about 4 ms a frame, and what is left asks for the next frame at once.
void poll_turn(AgentSession& session, RepaintRequest& repaint);

// The open assistant item, appended first when the last item is not one.
records::ChatItem::Assistant& open_assistant_item(AgentSession& session);

// Closes the open assistant item, or removes it when it is empty; the usage,
// if given, goes onto the closed item.
void finish_assistant_item(AgentSession& session, std::optional<records::UsageView> usage);

} // namespace qov::agent::session

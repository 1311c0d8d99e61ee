// app/src/agent/session/memory_refresh.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>

#include "app/src/agent/turn/turn_event.hpp"

namespace qov::agent::session {

// The refresh after a turn: the newest six notes as rows, then, 3 seconds
// later, how many were added. Sends on the session's side channel and calls
// `wake` after each send, so the frame takes it without polling.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void poll_project_memory(const std::filesystem::path& folder, const turn::TurnEventSender& sender, const Sleeper& sleep,
                         const std::function<void()>& wake = {});

} // namespace qov::agent::session

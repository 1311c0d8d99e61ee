/*
 * Starts two kinds of detached thread for a session and returns their results through channels.
 * The relay probe hands its receiver to the caller, while the memory refresh stores its receiver
 * in the session. Both can ask for a repaint, so a result shows without waiting for user input.
 */
#include "app/src/agent/session/session_threads.hpp"

#include <thread>

#include "app/src/agent/session/memory_refresh.hpp"
#include "app/src/core/background.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "platform/src/thread.hpp"

namespace qov::agent::session {

std::optional<platform::Receiver<bool>> start_relay_probe(const AgentSession& session) {
    if (!session.services || !session.services->probe_relay) return std::nullopt;
    // Copied out of the services so the detached thread holds no reference to the session, which
    // may end first.
    std::function<bool()> probe = session.services->probe_relay;
    auto [sender, receiver] = platform::make_channel<bool>();
    platform::spawn_detached([probe, sender = std::move(sender)] {
        if (sender.send(probe())) core::request_repaint();  // the pill shows the answer now
    }, "relay-probe");
    return std::move(receiver);
}

bool start_memory_refresh(AgentSession& session) {
    if (!session.memory_enabled || session.project_dir.empty() || !relay::is_signed_in()) return false;
    auto [sender, receiver] = platform::make_channel<turn::TurnEvent>();
    session.memory_events = std::move(receiver);
    platform::spawn_detached([folder = session.project_dir, sender = std::move(sender)] {
        poll_project_memory(
            folder, sender, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
            [] { core::request_repaint(); });
    }, "memory-refresh");
    // True means a thread was launched, not that it found any notes.
    return true;
}

} // namespace qov::agent::session

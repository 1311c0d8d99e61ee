// app/src/agent/turn/turn.cpp
#include "app/src/agent/turn/turn.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "app/src/agent/turn/run_turn.hpp"
#include "platform/src/thread.hpp"

namespace qov::agent::turn {

TurnEventReceiver start_turn(TurnRequest request, TurnServices services) {
    auto [sender, receiver] = platform::make_channel<TurnEvent>();
    // Checked before a thread exists, so run_turn never starts with an incomplete table.
    std::vector<std::string> missing = missing_turn_services(services);
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        send_event(sender, TurnEvent::Error{"the agent can't run: tool services missing (" + names + ")"});
        // The move is needed: a structured binding is not moved implicitly on return. The local
        // sender dies here, which closes the channel behind the queued Error.
        return std::move(receiver);
    }
    try {
        // The sender is copied, not moved, because the handler below still needs it when the
        // thread cannot start.
        platform::start_thread([request = std::move(request), services = std::move(services), sender = sender]() mutable {
            // An exception leaving this thread would end the whole program.
            try {
                // The request is handed over, while the services stay in the closure and so
                // outlive the whole run.
                run_turn(std::move(request), services, sender);
            } catch (const std::exception& error) {
                send_event(sender, TurnEvent::Error{std::string("the turn stopped on an internal error: ") + error.what()});
            } catch (...) {
                send_event(sender, TurnEvent::Error{"the turn stopped on an internal error"});
            }
        }, "agent-turn").detach();
    } catch (const std::system_error&) {
        send_event(sender, TurnEvent::Error{"failed to spawn thread"});
    }
    return std::move(receiver);
}

} // namespace qov::agent::turn

// app/src/agent/session/session_hooks.hpp
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/records/settings.hpp"

namespace qov::agent::session {

// Starts the turn thread for a request.
using TurnStarter = std::function<turn::TurnEventReceiver(turn::TurnRequest)>;
// Who is signed in, asked of the relay on a thread of its own.
using AccountQuery = std::function<std::string()>;

// What live sessions need of the layers above them. The application's wiring
// sets the table once at start-up, before any session exists; tests set
// their own, and set it empty again when done. An unset entry means the
// service is absent.
struct SessionHooks {
    // The shared settings snapshot; unset: the defaults.
    std::function<std::shared_ptr<const records::QovSettings>()> settings;
    // The relay health check a new session runs on a thread of its own;
    // unset: no probe, and the relay's state stays unknown.
    std::function<bool()> probe_relay;
    // A one-line toast for the user; unset: dropped.
    std::function<void(std::string)> notify;
    // The application's starts a real turn with this machine's tools; unset:
    // a prompt's turn ends at once with an error.
    TurnStarter start_turn;
    // Unset: the relay's own answer.
    AccountQuery ask_account;
};

void set_session_hooks(SessionHooks hooks);
const SessionHooks& session_hooks();

// The snapshot through the hook, or the defaults.
std::shared_ptr<const records::QovSettings> session_settings();

} // namespace qov::agent::session

// app/src/agent/session/session_services.hpp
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
// The shared settings snapshot, read afresh at each call.
using SettingsSource = std::function<std::shared_ptr<const records::QovSettings>()>;

// What a live session needs of the layers above it. The application builds
// one record (live_session_services) and every session it creates shares it;
// a test builds its own. An unset entry means the service is absent. Entries
// are called from the UI thread and from the session's workers (the relay
// probe, the account lookup, the saver), so each must be safe from any thread.
struct SessionServices {
    // The shared settings snapshot; unset: the defaults.
    SettingsSource settings;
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

// Shared by the sessions made with it; null: every service absent.
using SessionServicesPtr = std::shared_ptr<const SessionServices>;

// The snapshot from the source, or the defaults when it is unset or gives none.
std::shared_ptr<const records::QovSettings> settings_or_defaults(const SettingsSource& source);
// The snapshot through the services, or the defaults.
std::shared_ptr<const records::QovSettings> services_settings(const SessionServicesPtr& services);
// The toast through the services; dropped without one.
void notify_user(const SessionServicesPtr& services, std::string text);

} // namespace qov::agent::session

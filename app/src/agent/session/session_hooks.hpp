// app/src/agent/session/session_hooks.hpp
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/src/records/settings.hpp"

namespace qov::agent {

// What live sessions need of the layers above them. The application's wiring
// sets the table once at start-up, before any session exists; tests set
// their own. An unset entry means the service is absent.
struct SessionHooks {
    // The shared settings snapshot; unset: the defaults.
    std::function<std::shared_ptr<const records::QovSettings>()> settings;
    // The relay health check a new session runs on a thread of its own;
    // unset: no probe, and the relay's state stays unknown.
    std::function<bool()> probe_relay;
    // A one-line toast for the user; unset: dropped.
    std::function<void(std::string)> notify;
};

void set_session_hooks(SessionHooks hooks);
const SessionHooks& session_hooks();

// The snapshot through the hook, or the defaults.
std::shared_ptr<const records::QovSettings> session_settings();

} // namespace qov::agent

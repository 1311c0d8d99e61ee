// app/src/agent/session/live_services.hpp
#pragma once
#include <functional>
#include <memory>

#include "app/src/agent/mcp/mcp_servers.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/tools/catalogue.hpp"
#include "app/src/agent/turn/turn_services.hpp"
#include "app/src/records/settings.hpp"

namespace qov::agent::session {

// The services table of a real turn: every member backed by this machine's
// executors; PDF rendering, not built yet, refuses with one clear line.
// Built on the UI thread, used on the turn's threads; the members share no
// unguarded state. `settings` is read at each call that depends on it (the
// desktop control switch); unset: the defaults.
turn::TurnServices live_turn_services(SettingsSource settings = {});

// The MCP servers of the user's configuration folder, read once (an edit
// counts at the next start), and the catalogue facts they and the browser
// lookup give.
const std::vector<mcp::McpServer>& live_mcp_servers();
tools::CatalogueFacts live_catalogue_facts();

// The window's session services: the settings store, the relay probe, the
// window's toasts, and real turns with this machine's tools.
SessionServicesPtr live_session_services();

} // namespace qov::agent::session

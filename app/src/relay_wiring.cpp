// app/src/relay_wiring.cpp
#include "app/src/relay_wiring.hpp"

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/convo_sync.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/core/settings_store.hpp"

namespace qov::app {

void install_wiring() {
    // The store works in the data directory, whose first resolution moves
    // the older conversations into it.
    agent::convo::set_store_hooks({.data_dir = [] { return core::data_dir(); }, .list_scanned = [] { core::request_repaint(); }});
    core::set_conversation_migration([](const std::filesystem::path& dir) { agent::convo::migrate_legacy_conversations(dir); });
    // The conversation sync works on the store's folders and reads the
    // user's switch afresh at every save.
    agent::relay::install_convo_sync([] { return core::current_settings()->sync_conversations; });
    // The profile (name, plan, and for a token from the environment the
    // account itself) is asked for at start, not when an agent view opens.
    if (agent::relay::is_signed_in()) agent::relay::refresh_account_async();
}

} // namespace qov::app

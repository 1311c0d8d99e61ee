// app/src/app/frame/account_session.cpp
#include "app/src/app/frame/account_session.hpp"

#include <string>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/core/background.hpp"
#include "platform/src/thread.hpp"

namespace qov::app {

void on_signed_in(App& app, std::string_view email) {
    const std::string_view address = agent::trim_white(email);
    app.status.status = address.empty() ? std::string("Signed in") : "Signed in as " + std::string(address);
    // Not throttled: the new account's name and initials are wanted now.
    platform::spawn_detached([] {
        agent::account_refresh_worker();
        request_repaint();
    });
    for (Tab& tab : app.ws.tabs) refresh_agents_after_sign_in(tab.root);
}

void sign_out(App& app) {
    // Every agent puts its conversation away while its account is still the
    // current one: saved there, and nothing of it (history, relay ids) is
    // sent again without the account.
    for (Tab& tab : app.ws.tabs)
        for_each_pane(tab.root, [](Pane& pane) {
            if (pane.agent) pane::close_agent_session(pane);
        });
    agent::relay_sign_out();
    const std::size_t removed = agent::remove_all_provider_keys();
    for (Tab& tab : app.ws.tabs) forget_conversations_on_sign_out(tab.root);
    convo::invalidate_conversation_list();
    app.status.status = removed > 0 ? "Signed out — history hidden, " + std::to_string(removed) + " saved API key(s) removed"
                                    : std::string("Signed out — history hidden");
}

void take_account_requests(App& app, bool sign_in, bool sign_out_requested) {
    if (sign_out_requested) sign_out(app);
    if (sign_in) open_auth_card(app.sign_in);
}

} // namespace qov::app

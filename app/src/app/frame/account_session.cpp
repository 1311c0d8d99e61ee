// app/src/app/frame/account_session.cpp
#include "app/src/app/frame/account_session.hpp"

#include <optional>
#include <string>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/core/background.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::app {
namespace {
constexpr std::string_view kSignedOut = "Signed out — history hidden";

// The count of saved API keys a Log out is removing on its worker, until
// the frame takes it. Touched on the UI thread only.
std::optional<platform::Receiver<std::size_t>>& key_removal() {
    static auto* removal = new std::optional<platform::Receiver<std::size_t>>;
    return *removal;
}
} // namespace

void on_signed_in(App& app, std::string_view email) {
    const std::string_view address = platform::trim_unicode(email);
    app.status.status = address.empty() ? std::string("Signed in") : "Signed in as " + std::string(address);
    // Not throttled: the new account's name and initials are wanted now.
    platform::spawn_detached([] {
        agent::account_refresh_worker();
        request_repaint();
    });
    if (app.settings_window) reset_settings_account_state(*app.settings_window);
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
    for (Tab& tab : app.ws.tabs) forget_conversations_on_sign_out(tab.root);
    convo::invalidate_conversation_list();
    app.status.status = std::string(kSignedOut);
    if (app.settings_window) reset_settings_account_state(*app.settings_window);
    // The keyring may take long to answer, or never: removed on a worker.
    auto [sender, receiver] = platform::make_channel<std::size_t>();
    key_removal() = std::move(receiver);
    platform::spawn_detached([sender = std::move(sender)] {
        (void)sender.send(agent::remove_all_provider_keys());
        request_repaint();
    });
}

void take_account_requests(App& app, bool sign_in, bool sign_out_requested) {
    if (key_removal()) {
        if (auto removed = key_removal()->try_recv()) {
            if (*removed > 0)
                app.status.status = std::string(kSignedOut) + ", " + std::to_string(*removed) + " saved API key(s) removed";
            key_removal().reset();
        } else if (removed.status == platform::RecvStatus::Disconnected) {
            key_removal().reset();
        }
    }
    if (sign_out_requested) sign_out(app);
    if (sign_in) open_auth_card(app.sign_in);
}

} // namespace qov::app

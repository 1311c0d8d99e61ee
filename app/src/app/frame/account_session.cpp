// app/src/app/frame/account_session.cpp
#include "app/src/app/frame/account_session.hpp"

#include <optional>
#include <set>
#include <string>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/app/account_view/account_menu.hpp"
#include "app/src/app/account_view/adoption_dialog.hpp"
#include "app/src/app/account_view/sign_in_card.hpp"
#include "app/src/app/frame/update_flow.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/core/background.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::app {

namespace {

// The sign-in card dims the window behind it this much.
constexpr std::uint8_t kBackdropAlpha = 140;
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
        agent::relay::account_refresh_worker();
        core::request_repaint();
    });
    if (app.settings_window) settings::reset_settings_account_state(*app.settings_window);
    for (pane::Tab& tab : app.ws.tabs) refresh_agents_after_sign_in(tab.root);
}

void sign_out(App& app) {
    // Every agent puts its conversation away while its account is still the
    // current one: saved there, and nothing of it (history, relay ids) is
    // sent again without the account.
    for (pane::Tab& tab : app.ws.tabs)
        for_each_pane(tab.root, [](pane::Pane& pane) {
            if (pane.agent) pane::close_agent_session(pane);
        });
    agent::relay::relay_sign_out();
    for (pane::Tab& tab : app.ws.tabs) forget_conversations_on_sign_out(tab.root);
    agent::convo::invalidate_conversation_list();
    app.status.status = std::string(kSignedOut);
    if (app.settings_window) settings::reset_settings_account_state(*app.settings_window);
    // The keyring may take long to answer, or never: removed on a worker.
    auto [sender, receiver] = platform::make_channel<std::size_t>();
    key_removal() = std::move(receiver);
    platform::spawn_detached([sender = std::move(sender)] {
        (void)sender.send(agent::relay::remove_all_provider_keys());
        core::request_repaint();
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
    if (sign_in) settings::open_auth_card(app.sign_in);
}

void run_sign_in_card(App& app, ui::Frame& f) {
    settings::AuthForm& form = app.sign_in;
    if (!form.visible) return;
    const bool backdrop_clicked = widgets::show_backdrop(f, "auth_card_backdrop", ui::Layer::Middle, kBackdropAlpha);
    const ui::Rect screen = f.screen_rect();
    // The form's height as the last frame measured it places this one.
    float& form_height = f.memory<float>(f.id("auth_form_height"));
    const settings::AuthCardPlacement placement =
        settings::auth_card_placement(screen.min.x, screen.min.y, screen.width(), screen.height(), form_height);
    const AuthCardResult card = draw_auth_card(f, form, placement);
    if (card.form_height != form_height) f.request_repaint();
    form_height = card.form_height;
    // A sign-in that finished this frame counts, whatever else was clicked.
    if (card.outcome.kind == settings::AuthFormOutcome::Kind::SignedIn) {
        settings::close_auth_card(form);
        on_signed_in(app, card.outcome.email);
    } else if (backdrop_clicked || card.close_clicked || card.outcome.kind == settings::AuthFormOutcome::Kind::Dismissed) {
        settings::close_auth_card(form);
    }
}

void apply_account_menu_action(App& app, const AccountMenuAction& action) {
    using Kind = AccountMenuAction::Kind;
    switch (action.kind) {
    case Kind::UpdateAndRelaunch: spawn_update_install(app); break;
    case Kind::CheckForUpdates: request_update_check(app); break;
    case Kind::WhatsNew: app.whats_new_open = true; break;
    case Kind::Settings: app.settings_window = settings::new_settings_window(settings::SettingsPage::Account); break;
    case Kind::KeyboardShortcuts: app.shortcuts_editor_open = true; break;
    case Kind::Documentation: (void)core::open_external(action.url); break;
    case Kind::ViewAppData: (void)core::open_external(core::config_dir().string()); break;
    case Kind::SignIn: settings::open_auth_card(app.sign_in); break;
    case Kind::LogOut: sign_out(app); break;
    }
}

void run_account_menu(App& app, ui::Frame& f) {
    if (!app.account_menu.open) return;
    // A session without a stored address (QOV_TOKEN, a browser sign-in that
    // named none) is still one the user can log out of.
    const std::optional<std::string> email =
        agent::relay::is_signed_in() ? std::optional(agent::relay::load_auth_email().value_or("")) : std::nullopt;
    const std::optional<std::string> since =
        app.last_update_check ? std::optional(update::check_age_text(f.time() - *app.last_update_check)) : std::nullopt;
    if (std::optional<AccountMenuAction> action = draw_account_menu(f, app.account_menu, email, app.update_status, since))
        apply_account_menu_action(app, *action);
}

void open_adoption_dialog(App& app) {
    if (app.adoption_move) return;  // the open card shows how that move ends
    Result<agent::convo::AdoptionOffer, std::string> offer = agent::convo::adoption_offer();
    if (offer) app.adoption = *offer;
    else app.status.status = offer.error();
}

namespace {

// The move reads and writes every file: it runs on the saver's thread, after
// the saves asked for before it and before the exit lets the program go.
void start_adoption_move(App& app, agent::convo::AdoptionOffer::Kind kind) {
    auto [sender, receiver] = platform::make_channel<Result<agent::convo::MovedFiles, std::string>>();
    agent::convo::queue_conversation_save(agent::convo::signed_out_conversations_dir(), [kind, sender = std::move(sender)] {
        (void)sender.send(kind == agent::convo::AdoptionOffer::Kind::MoveIn ? agent::convo::adopt_signed_out_conversations()
                                                                      : agent::convo::move_back_adopted_conversations());
        core::request_repaint();
    });
    app.adoption_move = App::AdoptionMove{kind, std::move(receiver)};
}

void take_adoption_move(App& app, std::string_view label) {
    if (!app.adoption_move) return;
    auto moved = app.adoption_move->result.try_recv();
    if (!moved && moved.status != platform::RecvStatus::Disconnected) return;
    const AdoptionButton button =
        app.adoption_move->kind == agent::convo::AdoptionOffer::Kind::MoveIn ? AdoptionButton::MoveIn : AdoptionButton::MoveBack;
    app.adoption_move.reset();
    const Result<agent::convo::MovedFiles, std::string> result =
        moved ? std::move(*moved) : Result<agent::convo::MovedFiles, std::string>(std::string("the move stopped"));
    agent::convo::AdoptionOffer offer = app.adoption.value_or(agent::convo::AdoptionOffer{});
    const AdoptionOutcome outcome = adoption_move_outcome(button, result, offer, label);
    if (outcome.result) app.status.status = *outcome.result;
    if (outcome.close) app.adoption.reset();
    else app.adoption = offer;
}

void press_adoption_button(App& app, AdoptionButton button) {
    switch (button) {
    case AdoptionButton::MoveIn: start_adoption_move(app, agent::convo::AdoptionOffer::Kind::MoveIn); return;
    case AdoptionButton::MoveBack: start_adoption_move(app, agent::convo::AdoptionOffer::Kind::MoveBack); return;
    case AdoptionButton::KeepSeparate:
        agent::convo::queue_conversation_save(agent::convo::signed_out_conversations_dir(), [] { agent::convo::decline_adoption(); });
        app.status.status = "Kept separate. Reopen this from the command palette if you change your mind.";
        break;
    case AdoptionButton::Done: break;
    }
    app.adoption.reset();
}

// The conversations of live sessions that follow the account: a file of
// theirs still in the signed-out folder is on its way into the account.
std::set<std::string> conversations_following_the_account(App& app) {
    std::set<std::string> ids;
    for (pane::Tab& tab : app.ws.tabs)
        for_each_pane(tab.root, [&ids](pane::Pane& pane) {
            if (pane.agent && !pane.agent->saved_signed_out && !pane.agent->conversation_id.empty())
                ids.insert(pane.agent->conversation_id);
        });
    return ids;
}

} // namespace

void offer_adoption_once(App& app) {
    if (app.adoption_auto_checked || app.adoption || !agent::convo::current_account_id()) return;
    const agent::convo::ConversationCounts counts = agent::convo::latest_conversation_counts(core::request_repaint);
    if (const std::size_t signed_out = agent::convo::signed_out_to_offer(counts, conversations_following_the_account(app));
        signed_out > 0) {
        app.adoption_auto_checked = true;
        if (!agent::convo::adoption_declined()) app.adoption = agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveIn, signed_out};
    }
}

void run_adoption_dialog(App& app, ui::Frame& f) {
    if (!app.adoption && !app.adoption_move) return;
    const std::string label = adoption_account_label();
    take_adoption_move(app, label);
    // The prompt would take typed keys back; the frame returns them to it
    // once the dialog closes.
    if (app.adoption)
        if (pane::Pane* pane = focused_pane(app)) pane->focus_prompt = false;
    if (std::optional<AdoptionButton> pressed =
            show_adoption_dialog(f, app.adoption, label, app.adoption_move.has_value()))
        press_adoption_button(app, *pressed);
}

} // namespace qov::app

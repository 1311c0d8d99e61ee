// app/src/app/frame/account_session.hpp
#pragma once
#include <string_view>

#include "app/src/app/account_view/account_menu.hpp"
#include "app/src/app/frame/app_state.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// A change of account carried into the window, and the conversations saved
// while signed out offered to it. UI thread.

// After a sign-in stored its session: says who signed in, loads the new
// profile in the background and lets every agent pane try again.
void on_signed_in(App& app, std::string_view email);

// Logs out: tells the relay (this waits up to its 6 s time-out), removes the
// session and every saved provider key, and makes the panes forget the old
// account's conversations. Never fails visibly.
void sign_out(App& app);

// What panes asked for while drawn: the sign-in card or signing out.
void take_account_requests(App& app, bool sign_in, bool sign_out_requested);

// While the card is visible: the backdrop, the card, and what its outcome
// means for the window (a click on the backdrop or the close button
// dismisses it; a sign-in is carried into the window).
void run_sign_in_card(App& app, ui::Frame& f);

// What the window does with the chosen item.
void apply_account_menu_action(App& app, const AccountMenuAction& action);

// Draws the menu from App each frame and carries out its choice.
void run_account_menu(App& app, ui::Frame& f);

// The palette command and a pane's request: the offer becomes the dialog, an
// error text the status line.
void open_adoption_dialog(App& app);

// Once a run, while signed in and nothing else is offered: the first time
// the counts show signed-out conversations the dialog opens, unless the user
// declined before.
void offer_adoption_once(App& app);
// The dialog while an offer or a move is there, its line going to the status.
void run_adoption_dialog(App& app, ui::Frame& f);

} // namespace qov::app

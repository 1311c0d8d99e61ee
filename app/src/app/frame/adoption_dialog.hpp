// app/src/app/frame/adoption_dialog.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/app/frame/app_state.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The dialog that moves conversations saved while signed out into the
// account, and back. UI thread.

enum class AdoptionButton : std::uint8_t { MoveIn, KeepSeparate, MoveBack, Done };

// What a button did: the result line, and whether the dialog closes.
struct AdoptionOutcome {
    std::optional<std::string> result;
    bool close = false;
};

// Runs the button's store operation; a successful move in turns the offer
// into MoveBack with the number moved.
AdoptionOutcome apply_adoption_button(AdoptionButton button, convo::AdoptionOffer& offer, std::string_view account_label);

// The signed-in address, or "this account".
std::string adoption_account_label();

// While an offer is present: the dimmed backdrop and the card. A backdrop
// click, Escape or a closing button clears the offer. Returns this frame's
// result line.
std::optional<std::string> show_adoption_dialog(ui::Frame& f, std::optional<convo::AdoptionOffer>& offer);

// The palette command and a pane's request: the offer becomes the dialog, an
// error text the status line.
void open_adoption_dialog(App& app);

// Once a run, while signed in and nothing else is offered: the first time
// the counts show signed-out conversations the dialog opens, unless the user
// declined before. Then the dialog itself, its line going to the status.
void run_adoption_dialog(App& app, ui::Frame& f);

} // namespace qov::app

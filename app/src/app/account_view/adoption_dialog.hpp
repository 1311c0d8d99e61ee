// app/src/app/account_view/adoption_dialog.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/convo/adoption.hpp"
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

} // namespace qov::app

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

// What a finished move did: the result line, and whether the dialog closes.
struct AdoptionOutcome {
    std::optional<std::string> result;
    bool close = false;
};

// After a MoveIn or MoveBack ran: a successful move in turns the offer into
// MoveBack with the number moved.
AdoptionOutcome adoption_move_outcome(AdoptionButton button, const Result<agent::convo::MovedFiles, std::string>& moved,
                                      agent::convo::AdoptionOffer& offer, std::string_view account_label);

// The signed-in address, or "this account".
std::string adoption_account_label();

// While an offer is present: the dimmed backdrop and the card. A backdrop
// click or Escape clears the offer, except while `moving`: then the card
// says "Moving…" and its buttons wait. Returns the button pressed.
std::optional<AdoptionButton> show_adoption_dialog(ui::Frame& f, std::optional<agent::convo::AdoptionOffer>& offer,
                                                   std::string_view account_label, bool moving);

} // namespace qov::app

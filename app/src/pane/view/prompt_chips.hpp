// app/src/pane/view/prompt_chips.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/pane/pane.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The one hint chip under a pane's prompt: attach a failed command's output,
// continue the last conversation, or start a new agent conversation.

enum class HintChipKind : std::uint8_t { Attach, Continue, Agent };

struct HintChip {
    HintChipKind kind = HintChipKind::Agent;
    std::string text;  // the grey text after the key caps
};

// The newest finished block decides: failed gives attach; else a remembered
// conversation gives continue; else agent.
HintChip choose_hint_chip(const Pane& pane, bool has_last_conversation);

// What a click on the chip does.
void apply_hint_chip(Pane& pane, HintChipKind kind);

// Draws the chip row; it takes clicks only while nothing else holds the
// prompt's keys.
void prompt_hint_chips(ui::Frame& f, bool focused, Pane& pane, bool slash_menu_open);

} // namespace qov::pane::view

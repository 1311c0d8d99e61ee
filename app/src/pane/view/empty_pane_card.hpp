// app/src/pane/view/empty_pane_card.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/pane/pane.hpp"
#include "app/src/history/command_history.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The welcome card of a terminal pane with neither blocks nor conversation
// cards: a heading, the quick actions with their keys, a note and two
// settings switches, at the bottom of the block-list area. UI thread.

enum class QuickAction : std::uint8_t { NewAgentConversation = 0, SearchHistory = 1, CodeReview = 2, ReopenConversation = 3 };

// Draws the card in the current region; the quick action the user clicked,
// only while the pane is focused (an unfocused pane's click focuses it).
// `summary` is the sentence about conversations kept elsewhere, if any.
std::optional<QuickAction> draw_empty_pane_card(ui::Frame& f, std::uint64_t pane_id, bool focused,
                                                const std::optional<std::string>& summary);

// What a quick action does to its pane: start an agent with the prompt's
// text (taken out of the prompt) when it is not blank, open the history
// picker, ask for the code review, or open the conversation picker.
void apply_quick_action(Pane& pane, QuickAction action, const history::CommandHistory& commands);

} // namespace qov::pane::view

// app/src/pane/view/conversation_picker.hpp
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/agent/convo/store.hpp"
#include "app/src/pane/conversation_rows.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "app/src/pane/pane.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The pane's conversation picker ("/conversations") and the two bubbles
// above its prompt: the pane toast and the drop hint.

using pane::ConversationPickerRow;
using pane::conversation_picker_rows;

inline constexpr std::size_t kPickerTitleChars = 52;

// "No matches", or "No saved conversations yet" (or where others are saved).
std::string empty_picker_message(const std::string& query, std::size_t saved_elsewhere);

// The conversations saved outside the current account: other accounts, the
// signed-out folder and the older folder.
std::size_t saved_elsewhere(const agent::convo::ConversationCounts& counts);

// One of the picker's keys: moves the selection (wrapping), chooses a row
// into the pane's `open_conversation` (mode 0 here, 1 in a split) and
// closes the picker, or closes it. Enter on no rows does nothing.
void apply_picker_key(Pane& pane, pane::PromptAction action,
                      const std::vector<ConversationPickerRow>& rows);

// Draws the open picker above `anchor` and carries out its keys and clicks.
void show_conversation_picker(ui::Frame& f, Pane& pane, const ui::Rect& anchor);

// The pane's notice for 4 s, then removed; the drop hint while it lasts.
void show_pane_toast(ui::Frame& f, Pane& pane, const ui::Rect& input);
void show_drop_hint(ui::Frame& f, const Pane& pane, const ui::Rect& input);

} // namespace qov::pane::view

// app/src/widgets/shortcuts.hpp
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/palette/palette_commands.hpp"

namespace qov::app {

// Key names and the keyboard-shortcut windows' search over the command table.

// "Ctrl" for "⌃" and "⌘", "Shift" for "⇧", "Alt" for "⌥", "Tab" for "⇥";
// anything else unchanged.
std::string_view key_display_name(std::string_view symbol);

// Display names joined with "+": ⌃ ⇧ K gives "Ctrl+Shift+K".
std::string join_key_names(const std::vector<std::string_view>& symbols);
// "Ctrl+", "Shift+", "Alt+" as held, then the key: a block menu's label.
std::string modifier_prefix(bool ctrl, bool shift, bool alt, std::string_view key);

// The search text trimmed and lower-cased.
std::string prepare_shortcut_query(std::string_view text);

// Whether the row is listed for a prepared query: name, category, then the
// keys' display names and raw symbols, each lower-cased and searched for the
// query as a substring.
bool shortcut_matches(std::string_view prepared_query, std::size_t row);

// The rows listed for a search text, in table order.
std::vector<std::size_t> listed_shortcut_rows(std::string_view search_text);

} // namespace qov::app

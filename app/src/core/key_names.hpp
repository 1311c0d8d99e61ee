// app/src/core/key_names.hpp
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qov::core {

// Key names as shortcuts and key caps show them.

// "Ctrl" for "⌃" and "⌘", "Shift" for "⇧", "Alt" for "⌥", "Tab" for "⇥";
// anything else unchanged.
std::string_view key_display_name(std::string_view symbol);

// Display names joined with "+": ⌃ ⇧ K gives "Ctrl+Shift+K".
std::string join_key_names(const std::vector<std::string_view>& symbols);
// "Ctrl+", "Shift+", "Alt+" as held, then the key: a block menu's label.
std::string modifier_prefix(bool ctrl, bool shift, bool alt, std::string_view key);

} // namespace qov::core

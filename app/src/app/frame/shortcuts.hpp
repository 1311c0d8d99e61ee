// app/src/app/frame/shortcuts.hpp
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qov::app {

// The seventeen global commands, shared by the key handling, the palette and
// the keyboard-shortcut windows. Pure data; no toolkit.

// Command codes: what the palette hands back and what run_command switches on.
enum class CommandCode : std::uint8_t {
    SplitRight = 0, SplitDown = 1, ClosePane = 2, NewTerminalTab = 3, NextTab = 4, PreviousTab = 5,
    ToggleTools = 6, GlobalSearch = 7, ToggleVerticalTabs = 8, CodeReview = 9, AgentRuns = 10,
    AttachLastOutput = 11, ContinueConversation = 12, NewAgentChat = 13, NewWorkflow = 14,
    PermissionsSetup = 15, SignedOutConversations = 16,
};

struct ShortcutEntry {
    std::string_view name;
    std::string_view category;
    std::vector<std::string_view> keys;  // symbols in pressing order; empty without a binding
    CommandCode code;
    bool listed_when_empty;              // the palette lists it before anything is typed
};

inline constexpr std::size_t kShortcutRows = 17;
inline constexpr std::size_t kRowsWithKeys = 13;  // rows 0–12

const std::array<ShortcutEntry, kShortcutRows>& shortcut_table();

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

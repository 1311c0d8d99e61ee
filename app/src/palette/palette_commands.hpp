// app/src/palette/palette_commands.hpp
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qov::palette {

// The seventeen global commands, shared by the key handling, the palette and
// the keyboard-shortcut windows. Pure data; no toolkit.

// Command codes: what the palette hands back and what run_command switches on.
enum class CommandCode : std::uint8_t {
    SplitRight = 0, SplitDown = 1, ClosePane = 2, NewTab = 3, NextTab = 4, PreviousTab = 5,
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

} // namespace qov::palette

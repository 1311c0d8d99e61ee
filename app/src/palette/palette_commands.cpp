// app/src/palette/palette_commands.cpp
#include "app/src/palette/palette_commands.hpp"

namespace qov::palette {

using C = CommandCode;

// Supplies the one table of global commands that the palette ranks and the shortcut windows
// search, handed out by reference so that both work on the same rows. Rows are addressed by their
// position here, which is not the command code: row 6 carries code 8 and row 7 carries code 6.
const std::array<ShortcutEntry, kShortcutRows>& shortcut_table() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // usable. The rows with keys come first, as kRowsWithKeys states; a new row belongs on the
    // matching side of that border.
    static const std::array<ShortcutEntry, kShortcutRows> table = {{
        {"Split Pane Right", "pane", {"⌃", "D"}, C::SplitRight, false},
        {"Split Pane Down", "pane", {"⌃", "⇧", "D"}, C::SplitDown, false},
        {"Close Pane", "pane", {"⌃", "W"}, C::ClosePane, false},
        // What Ctrl+T does: the default tab configuration when one is set, else a terminal tab.
        {"New Tab", "session", {"⌃", "T"}, C::NewTab, true},
        {"Next Tab", "session", {"⌃", "⇥"}, C::NextTab, false},
        {"Previous Tab", "session", {"⌃", "⇧", "⇥"}, C::PreviousTab, false},
        {"Toggle Vertical Tabs", "session", {"⌃", "⇧", "B"}, C::ToggleVerticalTabs, false},
        {"Toggle Tools Panel", "tools", {"⌃", "\\"}, C::ToggleTools, false},
        {"Global Search", "tools", {"⌃", "⇧", "F"}, C::GlobalSearch, true},
        {"Open Code Review", "agent", {"⌃", "⇧", "="}, C::CodeReview, false},
        {"Attach Last Command Output", "agent", {"⌃", "↑"}, C::AttachLastOutput, false},
        {"Agent Runs Dashboard", "agent", {"⌃", "⇧", "M"}, C::AgentRuns, false},
        {"Continue Last Conversation", "agent", {"⌃", "⇧", "Y"}, C::ContinueConversation, false},
        {"Signed-Out Conversations", "agent", {}, C::SignedOutConversations, false},
        {"New Agent Chat", "agent", {}, C::NewAgentChat, true},
        {"Create a New Personal Workflow", "workflow", {}, C::NewWorkflow, true},
        {"macOS permissions setup", "help", {}, C::PermissionsSetup, false},
    }};
    return table;
}

} // namespace qov::palette

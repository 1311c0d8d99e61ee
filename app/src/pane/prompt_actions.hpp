// app/src/pane/prompt_actions.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/pane/pane.hpp"
#include "app/src/history/command_history.hpp"

namespace qov::pane {

// The small pane actions that run no command: shortcuts, pane slash
// commands, putting text into the prompt or a program, loading variables.
// UI thread only; each action that reports something replaces the pane notice.

// This frame's presses and modifiers, as the window code read them.
struct PaneKeys {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool c = false;
    bool b = false;
};

// Interrupt (Ctrl+C while a plain command runs), then the block shortcuts of
// the selected block. Gives the text to put on the clipboard, if any.
std::optional<std::string> handle_pane_keys(Pane& pane, const PaneKeys& keys);

void handle_pane_slash_command(Pane& pane, std::string_view text);

// What the agent input's slash menu left on the pane's session, carried out
// once the panel is drawn: "/explorer" and "/open-file" become the pane's
// requests; "/conversations" sends a busy agent to the background (else
// closes it) and opens the prompt's picker; any other name runs as the
// prompt's slash command does.
void take_agent_input_requests(Pane& pane);

// Selects the bookmarked block before (or after) the selected one, going
// round at the ends, and brings it into view. False without bookmarks.
enum class BookmarkStep : bool { Previous, Next };
bool select_bookmark(Pane& pane, BookmarkStep step);

// The history picker lists the newest 40 commands of the program's history
// (run in any pane, this run or an earlier one), oldest first.
inline constexpr std::size_t kHistoryCommands = 40;

// Fills the pane's history picker from those commands and opens it.
void open_pane_history_picker(Pane& pane, const history::CommandHistory& commands);

void set_prompt_text(Pane& pane, std::string text);
// A chosen workflow's command or prompt's body, put where the user types: the
// agent input while the pane shows its agent view, else the prompt.
void set_typing_text(Pane& pane, std::string text);
void attach_last_output(Pane& pane);
// A path dropped on the pane (dragged from the explorer or attached from
// its menu): added to the prompt or the agent's input as given, or, for a
// program running in the pane, pasted (bracketed when the program asked for
// it) with a relative path resolved against `base`. A name holding a control
// character is refused with a notice, wherever it would go.
inline constexpr std::string_view kDropRefusedText = "Not dropped: the name holds a control character";
void drop_into_pane(Pane& pane, const std::string& text, const std::filesystem::path& base);
void send_to_pane(Pane& pane, const std::string& text);
void paste_to_interactive(shell::PtySession& pty, std::string_view text);
void load_env_into_pane(Pane& pane, const std::vector<std::pair<std::string, std::string>>& vars);

std::string first_line_truncated(std::string_view text, std::size_t n);
std::string resolve_drop_path(const std::string& text, const std::filesystem::path& base);

} // namespace qov::pane

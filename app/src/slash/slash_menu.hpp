// app/src/slash/slash_menu.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/src/ui.hpp"

namespace qov::slash {

// The slash-command menu above an input whose text starts with "/": the
// pane prompt's and the agent input's. The inputs own the selected row and
// the keys (each has its own key road); this filters, orders and draws.

struct SlashCommand {
    std::string_view name;         // starts with "/"
    std::string_view description;
    std::uint8_t action = 0;       // picks the row's glyph only; callers act on the name
};

inline constexpr SlashCommand kSlashCommands[] = {
    {"/agent", "Start a new conversation", 0},
    {"/orchestrate-agent", "Lead a team of Qov agents to build something", 1},
    {"/orchestrate-cli", "Lead a team of CLI agents (claude/codex) to build", 2},
    {"/conversations", "Open conversation history", 3},
    {"/plan", "Prompt the agent to do some research and create a plan for a task", 4},
    {"/prompts", "Search saved prompts", 5},
    {"/model", "Switch the model for this conversation", 7},
    {"/open-file", "Open a file in Qov's code editor", 6},
    {"/explorer", "Browse the project file tree", 6},
};

// The row's name without its slashes holds the lower-cased query, or its
// lower-cased description does; an empty query matches every row.
bool match_slash_command(const SlashCommand& row, std::string_view lowered_query);

// The query is the input's text without its leading slashes.
std::string_view slash_query(std::string_view text);
// Rows matching the (lower-cased) query by name or description, names that
// start with it first, otherwise in table order.
std::vector<const SlashCommand*> slash_menu_rows(std::string_view query);

// The arrow keys' moves through the rows, wrapping at both ends.
std::size_t next_slash_row(std::size_t selected, std::size_t rows);
std::size_t previous_slash_row(std::size_t selected, std::size_t rows);

struct SlashMenuResult {
    std::optional<std::string_view> chosen;
    bool is_shown = false;
};

// Draws the menu with its bottom-left corner 8 points above `anchor`: a
// header, the rows with their glyphs and a footer of keys. A row clicked,
// or pressed, is chosen. `salt` keeps the menus of two inputs apart.
SlashMenuResult show_slash_menu(ui::Frame& f, const ui::Rect& anchor, std::uint64_t salt,
                                const std::vector<const SlashCommand*>& rows, std::size_t selected, bool light);

// Where a popup `width` wide above `anchor` starts: at the anchor's left
// edge, moved left as far as it takes to stay inside the window (a narrow
// pane's input is narrower than the popup).
float popup_left(const ui::Rect& anchor, float width);

// A key's text in a small framed box starting at x, centred on y; gives
// the box's right edge.
float draw_key_cap(ui::Frame& f, ImDrawList& d, float x, float y, std::string_view key, bool light);
// The badge after a dimmed completion: "→" and "⌄" in a key cap 36 wide,
// from x, centred on y.
void paint_arrow_caret_badge(ui::Frame& f, ImDrawList& d, float x, float y, bool light);

} // namespace qov::slash

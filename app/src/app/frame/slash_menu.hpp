// app/src/app/frame/slash_menu.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/src/ui.hpp"

namespace qov::app {

// The slash-command menu above a prompt whose text starts with "/".

struct SlashCommand {
    std::string_view name;         // starts with "/"
    std::string_view description;
};

inline constexpr SlashCommand kSlashCommands[] = {
    {"/agent", "Start a new conversation"},
    {"/orchestrate-agent", "Lead a team of Qov agents to build something"},
    {"/orchestrate-cli", "Lead a team of CLI agents (claude/codex) to build"},
    {"/conversations", "Open conversation history"},
    {"/plan", "Prompt the agent to do some research and create a plan for a task"},
    {"/prompts", "Search saved prompts"},
    {"/model", "Switch the model for this conversation"},
    {"/open-file", "Open a file in Qov's code editor"},
    {"/explorer", "Browse the project file tree"},
};

// The query is the prompt without its leading slashes.
std::string_view slash_query(std::string_view prompt);
// Rows matching the (lower-cased) query by name or description, names that
// start with it first, otherwise in table order.
std::vector<const SlashCommand*> slash_menu_rows(std::string_view query);

struct SlashMenuResult {
    std::optional<std::string_view> chosen;
    bool is_shown = false;
};

// Draws the menu with its bottom-left corner 8 points above `anchor`; a
// clicked row is chosen. The keys are the prompt's (its key road).
SlashMenuResult show_slash_menu(ui::Frame& f, const ui::Rect& anchor, std::uint64_t pane_id,
                                const std::vector<const SlashCommand*>& rows, std::size_t selected);

} // namespace qov::app

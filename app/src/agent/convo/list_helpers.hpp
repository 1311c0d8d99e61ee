// app/src/agent/convo/list_helpers.hpp
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/src/records/chat_item.hpp"

namespace qov::agent::convo {

// Lists turned into the lines conversations show the user or give the model.
// Pure.

// "  - " and each text, unchanged.
std::vector<std::string> bullet_lines(const std::vector<std::string>& texts);

struct Skill {
    std::string name;
    std::string description;
    std::string body;
};
// "- **{name}** — {description}" per skill.
std::vector<std::string> skill_lines(const std::vector<Skill>& skills);

struct CompletedTask {
    std::string text;
    std::size_t position = 0;  // done tasks so far in the updated list
    std::size_t total = 0;     // length of the updated list
    bool operator==(const CompletedTask&) const = default;
};
// The tasks the update completed: done now, listed as not done before with
// the same text. Nothing for the first list.
std::vector<CompletedTask> newly_completed_tasks(const std::vector<records::TaskItem>& previous,
                                                 const std::vector<records::TaskItem>& updated);

} // namespace qov::agent::convo

// app/src/agent/convo/list_helpers.cpp
#include "app/src/agent/convo/list_helpers.hpp"

#include <algorithm>

namespace qov::agent::convo {

std::vector<std::string> bullet_lines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    lines.reserve(texts.size());
    for (const std::string& text : texts) lines.push_back("  - " + text);
    return lines;
}

std::vector<std::string> skill_lines(const std::vector<Skill>& skills) {
    std::vector<std::string> lines;
    lines.reserve(skills.size());
    for (const Skill& skill : skills) lines.push_back("- **" + skill.name + "** — " + skill.description);
    return lines;
}

// A task matches by its text alone, so a reworded or new one is not reported. With a and b open
// before and a done, b done, c open now, the result is a at 1 of 3 and b at 2 of 3.
std::vector<CompletedTask> newly_completed_tasks(const std::vector<records::TaskItem>& previous,
                                                 const std::vector<records::TaskItem>& updated) {
    std::vector<CompletedTask> completed;
    if (previous.empty()) return completed;
    std::size_t done = 0;
    for (const records::TaskItem& task : updated) {
        if (task.state != records::TaskState::Done) continue;
        // Tasks that were done before count too: with a done earlier and b finished now, b gets
        // position 2, not 1.
        ++done;
        // Where several earlier tasks share the text, one open one is enough.
        const bool was_open = std::any_of(previous.begin(), previous.end(), [&](const records::TaskItem& before) {
            return before.text == task.text && before.state != records::TaskState::Done;
        });
        if (was_open) completed.push_back({task.text, done, updated.size()});
    }
    return completed;
}

} // namespace qov::agent::convo

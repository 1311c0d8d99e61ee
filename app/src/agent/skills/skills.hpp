// app/src/agent/skills/skills.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qov::agent::skills {

// Skills: named markdown procedures, "*.skill.md" files in the Drive folder
// ("drive" in the data directory) down to two folder levels below it. Every
// call scans the Drive again; only the built-ins are written once per run.
// Any thread; the folders come from the relay hooks' data directory.

struct Skill {
    std::string name;
    std::string description;
    std::string body;
};

// Writes the four built-in skills into drive/skills where their files are
// missing; an existing file, edited or not, is left alone. Failures are silent.
void install_builtin_skills();

// Appends the skill files under `folder` (entries in name order); folders are
// entered while `depth` is below 2.
void scan_skill_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& paths);

// None when the file cannot be read as UTF-8 or has no file name.
std::optional<Skill> parse_skill_file(const std::filesystem::path& path);

// The catalogue sorted by name, later entries of an equal name dropped. The
// first call of the process installs the built-ins first.
std::vector<Skill> load_skills();

// load_skills once for the process: the start-up warm-up reads it off the UI
// thread, so a prompt's reminders never wait on the disk. An edit takes
// effect at the next start.
const std::vector<Skill>& startup_skills();

// The `skill` tool's answer for a requested name, and whether it names one.
struct SkillAnswer {
    std::string text;
    bool is_found = false;
};
SkillAnswer skills_prompt_text(const std::string& name);

} // namespace qov::agent::skills

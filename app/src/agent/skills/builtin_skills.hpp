// app/src/agent/skills/builtin_skills.hpp
#pragma once
#include <array>
#include <string_view>

namespace qov::agent::skills {

// The skills the program writes into the Drive's "skills" folder, as
// "<name>.skill.md" with "\n" line ends, in installation order.
struct BuiltinSkill {
    std::string_view name;
    std::string_view text;
};

const std::array<BuiltinSkill, 4>& builtin_skills();

} // namespace qov::agent::skills

// app/src/agent/turn/skill_branch.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"

namespace qov::agent::turn {

// Reports the start under the requested skill's name, then lets branch.ends turn the skill's
// prompt text into the answer.
std::string run_skill_call(Branch& branch, const nlohmann::json& args) {
    const std::string name = string_arg(args, "name");
    branch.started("Load skill", name);
    return branch.ends(branch.services.skills_prompt_text(name));
}

} // namespace qov::agent::turn

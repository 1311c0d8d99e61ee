// app/src/agent/turn/skill_branch.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"

namespace qov::agent {

std::string run_skill_call(Branch& branch, const nlohmann::json& args) {
    const std::string name = string_arg(args, "name");
    branch.started("Load skill", name);
    std::string answer = branch.services.skills_prompt_text(name);
    branch.finished(!answer.empty() && !answer.starts_with("<") ? Outcome::Ok : Outcome::Failed);
    return answer;
}

} // namespace qov::agent

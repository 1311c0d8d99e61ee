// app/src/tools/secrets.hpp
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/records/drive.hpp"

namespace qov::tools {

// The value of an environment-set variable by its source: "command" runs the
// value with the user's shell, "1password" runs `op read` and "lastpass"
// `lpass show --password` with the reference as one argument (never through
// a shell), any other source is the value itself. Output is trimmed; none
// when the tool could not start, failed or timed out. Blocks the caller.
std::optional<std::string> resolve_secret_reference(const records::EnvVar& var);

struct LoadedVariables {
    std::vector<std::pair<std::string, std::string>> pairs;  // (trimmed name, value)
    std::vector<std::string> unresolved;                     // "TOKEN (1password)"
};
// Every named variable resolved; one that could not be is left out and named.
template <typename Resolve> LoadedVariables resolve_env_set(const records::EnvSet& set, Resolve&& resolve);
// "3 variables loaded into session; could not resolve TOKEN (1password)"
std::string loaded_variables_text(const LoadedVariables& loaded);

} // namespace qov::tools

#include "app/src/tools/drive_editor.hpp"

namespace qov::tools {

template <typename Resolve> LoadedVariables resolve_env_set(const records::EnvSet& set, Resolve&& resolve) {
    LoadedVariables out;
    std::vector<bool> resolved;
    auto pairs = env_pairs(set, [&](const records::EnvVar& var) {
        std::optional<std::string> value = resolve(var);
        resolved.push_back(value.has_value());
        if (!value) out.unresolved.push_back(trim_text(var.name) + " (" + var.source + ")");
        return value.value_or(std::string{});
    });
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (resolved[i]) out.pairs.push_back(std::move(pairs[i]));
    return out;
}

} // namespace qov::tools

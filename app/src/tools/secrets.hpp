// app/src/tools/secrets.hpp
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/records/drive.hpp"

namespace qov::tools {

// How long one value may take: a password manager waiting for a login
// would otherwise hold the Load for ever. Past it the tool's process group
// is killed and the value counts as failed.
inline constexpr std::chrono::milliseconds kSecretTimeout{10'000};

// The text with every ' removed: a reference never carries quotes.
std::string strip_single_quotes(std::string_view text);

// The value of an environment-set variable by its source: "command" runs the
// value with `/bin/sh -c` (the user's own command line), "1password" runs
// `op read REF` and "lastpass" `lpass show --password REF` with the reference
// (quotes removed) as one argument, never through a shell, and never one
// starting with "-", which the tool would take for an option; any other
// source is the value itself. Output is trimmed; none when the tool could not start,
// failed or ran past `bound`. Blocks the caller.
std::optional<std::string> resolve_secret_reference(const records::EnvVar& var,
                                                    std::chrono::milliseconds bound = kSecretTimeout);

struct ResolvedEnv {
    std::vector<std::pair<std::string, std::string>> pairs;  // (trimmed name, value)
    std::vector<std::string> failed;                         // "TOKEN (1password)"
};
// Every variable with a name, in row order; one that could not be resolved
// is left out and named, so no failure marker is ever exported.
ResolvedEnv resolve_env_pairs(const std::vector<records::EnvVar>& vars,
                              std::chrono::milliseconds bound = kSecretTimeout);
// "3 variables loaded into session; could not resolve TOKEN (1password)"
std::string loaded_variables_text(const ResolvedEnv& loaded);

} // namespace qov::tools

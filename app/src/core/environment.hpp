// app/src/core/environment.hpp
#pragma once
#include <optional>
#include <string>

namespace qov::core {

// The variable's value when it is present, valid UTF-8 and not empty; any
// other variable counts as unset. Read afresh on every call.
std::optional<std::string> env_var(const char* name);

// True when the variable is present, valid UTF-8 and not blank after trimming.
bool env_var_not_blank(const char* name);

} // namespace qov::core

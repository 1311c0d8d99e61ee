// app/src/core/environment.cpp
#include "app/src/core/environment.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/src/text.hpp"

namespace qov::core {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !platform::is_valid_utf8(value)) return std::nullopt;
    // Copied because a later setenv or unsetenv may invalidate the pointer getenv returned.
    return std::string(value);
}

bool env_var_not_blank(const char* name) {
    // env_var has already turned absent, empty and invalid values into none; only whitespace is
    // left to rule out.
    const std::optional<std::string> value = env_var(name);
    return value && value->find_first_not_of(" \t\n\r\f\v") != std::string::npos;
}

} // namespace qov::core

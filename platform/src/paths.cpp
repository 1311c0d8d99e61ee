/*
 * Finds the home, temporary and executable folders, and compares paths by their written form.
 * Environment lookups treat an empty variable as unset, then fall back to the password database or
 * a fixed folder. No result is cached, so a changed HOME or TMPDIR counts from the next call.
 */
#include "platform/src/paths.hpp"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace qov::platform {

namespace {
std::optional<std::filesystem::path> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}
} // namespace

std::optional<std::filesystem::path> home_directory() {
    if (auto home = non_empty_env("HOME")) return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') return std::nullopt;
    // Copied out at once, because a later getpwuid call may overwrite the entry.
    return std::filesystem::path(entry->pw_dir);
}

namespace {
// The root "/" has no relative part, so it keeps its slash, while "a/b/" becomes "a/b".
std::filesystem::path comparable(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // "a/b/" normalises to "a/b/", whose last component is empty.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}
} // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return comparable(a) == comparable(b);
}

std::filesystem::path temp_directory() {
    return non_empty_env("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> executable_dir() {
    auto path = executable_path();
    if (!path) return std::nullopt;
    return path->parent_path();
}

} // namespace qov::platform

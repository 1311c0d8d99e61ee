// platform/src/paths.hpp
#pragma once
#include <filesystem>
#include <optional>

namespace qov::platform {

// HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_directory();
// TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_directory();
// The running executable (/proc/self/exe) and the folder that holds it.
std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> executable_dir();

} // namespace qov::platform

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

// Whether two paths name the same place as written: both are normalised
// lexically ("a/./b", "a//b" and "a/x/../b" are "a/b"), a trailing "/" is
// ignored, and the components are then compared one by one as bytes. No
// symbolic link is resolved and the file system is not touched, so a
// relative path never equals an absolute one.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace qov::platform

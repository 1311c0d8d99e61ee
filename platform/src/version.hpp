// platform/src/version.hpp
#pragma once
#include <string_view>

namespace qov::platform {

// This program's version, e.g. "0.1.0"; set by the build for every target.
constexpr std::string_view program_version() { return QOV_VERSION; }

} // namespace qov::platform

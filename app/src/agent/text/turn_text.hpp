// app/src/agent/text/turn_text.hpp
#pragma once
#include <filesystem>
#include <string>

namespace qov::agent {

// Small text helpers of the turn engine. Pure, any thread.

// A path as text for the model or the relay, with invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

} // namespace qov::agent

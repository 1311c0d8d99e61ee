// app/src/agent/text/turn_text.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qov::agent {

// Small text helpers of the turn engine. Pure, any thread.

// A path as text for the model or the relay, with invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Token counts up to 999 as they are, then "12.3k", and from a million
// "1.0M".
std::string format_token_count(std::uint64_t count);

} // namespace qov::agent

// app/src/agent/relay_client/text.hpp
#pragma once
#include <string>
#include <string_view>

namespace qov::agent {

// Unicode text helpers of the relay client, on ICU, and its digest text. Pure, any thread; texts
// are UTF-8.

bool is_valid_utf8(std::string_view text);

// Without the leading and trailing characters of the Unicode White_Space
// property. Invalid bytes count as text, not as space.
std::string_view trim_white(std::string_view text);

// Full Unicode case mappings of the root locale ("ß" upper-cases to "SS");
// invalid bytes become U+FFFD.
std::string to_lower_text(std::string_view text);
std::string to_upper_text(std::string_view text);

// The lower-case hex SHA-256 digest of the bytes (64 digits).
std::string sha256_hex(std::string_view bytes);

} // namespace qov::agent

// app/src/agent/text/unicode_text.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qov::agent {

// Unicode text helpers of the agent's libraries, on ICU, and a digest text.
// Pure, any thread; texts are UTF-8.

bool is_valid_utf8(std::string_view text);

// Without the leading and trailing characters of the Unicode White_Space
// property. Invalid bytes count as text, not as space.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_end(std::string_view text);

// Full Unicode case mappings of the root locale ("ß" upper-cases to "SS");
// invalid bytes become U+FFFD.
std::string to_lower_text(std::string_view text);
std::string to_upper_text(std::string_view text);

// Runs of ASCII white space become one blank; none is left at either end.
std::string collapse_ascii_white(std::string_view text);

// The lower-case hex SHA-256 digest of the bytes (64 digits).
std::string sha256_hex(std::string_view bytes);

// Unicode scalar values; an invalid byte counts as one.
std::size_t char_count(std::string_view text);
// The byte length of the first `chars` characters.
std::size_t char_prefix_bytes(std::string_view text, std::size_t chars);

} // namespace qov::agent

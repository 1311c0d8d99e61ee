// app/src/agent/convo/text.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qov::convo {

// Unicode helpers of the store and the resume rebuild, on ICU. Pure; texts are
// UTF-8 and invalid bytes count as characters that are not space.

bool is_white_space(char32_t code);
// Without the leading and trailing White_Space characters.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_end(std::string_view text);
// Full lower-case mapping of the root locale; invalid bytes become U+FFFD.
std::string lower_text(std::string_view text);
// Lower-case hex SHA-256 digest (64 digits).
std::string sha256_hex(std::string_view bytes);
// Unicode scalar values; an invalid byte counts as one.
std::size_t char_count(std::string_view text);
// The byte length of the first `chars` characters.
std::size_t char_prefix_bytes(std::string_view text, std::size_t chars);

} // namespace qov::convo

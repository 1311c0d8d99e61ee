// app/src/agent/text/unicode_text.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qov::agent::text {

// Text helpers of the agent's libraries: blank runs and a digest text.
// Pure, any thread; texts are UTF-8.

// Runs of ASCII white space become one blank; none is left at either end.
std::string collapse_ascii_white(std::string_view text);

// The lower-case hex SHA-256 digest of the bytes (64 digits).
std::string sha256_hex(std::string_view bytes);

} // namespace qov::agent::text

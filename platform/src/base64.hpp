// platform/src/base64.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qov::platform {

// Standard base64 (RFC 4648: "+" and "/", padded with "=").
std::string base64_encode(std::string_view bytes);

// The strict reverse: only the standard alphabet, a length that is a multiple
// of four, "=" only as the last one or two characters, and unused low bits of
// the last character zero. Anything else, white space included, gives none.
std::optional<std::string> base64_decode(std::string_view text);

} // namespace qov::platform

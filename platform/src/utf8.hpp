// platform/src/utf8.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qov::platform {

// Appends the UTF-8 form of `code`, which must be at most 0x10FFFF.
void append_utf8(std::string& out, char32_t code);

// A byte that continues a character rather than starting one.
constexpr bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character after the one starting at `at` starts (the end of the
// text after the last one).
constexpr std::size_t next_utf8_char(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && is_utf8_continuation(text[at])) ++at;
    return at;
}

} // namespace qov::platform

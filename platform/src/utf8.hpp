// platform/src/utf8.hpp
#pragma once
#include <string>

namespace qov::platform {

// Appends the UTF-8 form of `code`, which must be at most 0x10FFFF.
void append_utf8(std::string& out, char32_t code);

} // namespace qov::platform

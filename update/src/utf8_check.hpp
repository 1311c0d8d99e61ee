// update/src/utf8_check.hpp
#pragma once
#include <string_view>

namespace qov::update {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF.
bool is_valid_utf8(std::string_view text);

} // namespace qov::update

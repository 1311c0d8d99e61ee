// shell/src/unicode_words.hpp
#pragma once
#include <string_view>
#include <vector>

namespace qov::shell {

// White space as Unicode defines it (the separators and the ASCII and NEL
// control blanks), read from UTF-8; bytes that are not UTF-8 count as letters.
std::string_view trim_unicode(std::string_view text);
std::vector<std::string_view> split_unicode_words(std::string_view text);

} // namespace qov::shell

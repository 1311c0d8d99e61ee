// app/src/pane/unicode_text.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qov::pane {

// White space as Unicode defines it (ASCII blanks, NEL, NBSP, the U+2000
// spaces, line and paragraph separators, ideographic space), read from UTF-8.
std::string_view trim_unicode(std::string_view text);
std::vector<std::string_view> split_unicode_words(std::string_view text);

std::size_t char_count(std::string_view text);

} // namespace qov::pane

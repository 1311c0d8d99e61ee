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

// Removes the last UTF-8 character (a Backspace at the end of a line).
void erase_last_character(std::string& text);

} // namespace qov::pane

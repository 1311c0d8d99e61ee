// app/src/pane/unicode_text.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/src/unicode_words.hpp"

namespace qov::pane {

using shell::split_unicode_words;
using shell::trim_unicode;

std::size_t char_count(std::string_view text);

// Removes the last UTF-8 character (a Backspace at the end of a line).
void erase_last_character(std::string& text);

} // namespace qov::pane

// app/src/pane/unicode_text.cpp
#include "app/src/pane/unicode_text.hpp"
#include "platform/src/utf8.hpp"

namespace qov::pane {

// Characters are counted by skipping UTF-8 continuation bytes, and the last one is erased by
// dropping its continuation bytes before its lead byte.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += platform::is_utf8_continuation(c) ? 0 : 1;
    return count;
}

void erase_last_character(std::string& text) {
    while (!text.empty() && platform::is_utf8_continuation(text.back())) text.pop_back();
    // This is the lead byte, or the whole character when it is ASCII; the check covers text that
    // was empty or held only continuation bytes.
    if (!text.empty()) text.pop_back();
}

} // namespace qov::pane

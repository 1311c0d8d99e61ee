// app/src/pane/unicode_text.cpp
#include "app/src/pane/unicode_text.hpp"
#include "platform/src/utf8.hpp"

#include <cstdint>

namespace qov::pane {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length in bytes of the white-space character at `at`, or 0.
std::size_t space_length(std::string_view text, std::size_t at) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 || at + len > text.size()) return 0;
    std::uint32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                 cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    return space ? len : 0;
}

std::size_t previous_char(std::string_view text, std::size_t end) {
    std::size_t at = end - 1;
    while (at > 0 && is_continuation(static_cast<unsigned char>(text[at]))) --at;
    return at;
}

} // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t len = space_length(text, start);
        if (len == 0) break;
        start += len;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t at = previous_char(text, end);
        if (space_length(text, at) != end - at) break;
        end = at;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_unicode_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t len = space_length(text, at);
        if (len > 0) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
            at += len;
        } else {
            if (word_start == std::string_view::npos) word_start = at;
            ++at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

void erase_last_character(std::string& text) {
    while (!text.empty() && platform::is_utf8_continuation(text.back())) text.pop_back();
    if (!text.empty()) text.pop_back();
}

} // namespace qov::pane

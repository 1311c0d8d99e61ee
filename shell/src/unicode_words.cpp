// shell/src/unicode_words.cpp
#include "shell/src/unicode_words.hpp"

#include <utf8proc.h>

namespace qov::shell {
namespace {

// Length in bytes of the white-space character at `at`, or 0.
std::size_t space_length(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    // Malformed or cut-off UTF-8 gives a negative length, so such a byte counts as no white space
    // and stays in a word.
    const utf8proc_ssize_t len = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (len <= 0) return 0;
    const utf8proc_category_t category = utf8proc_category(cp);
    // The controls U+0009 to U+000D and U+0085 have the category Cc, not a separator one, so they
    // have to be named by value.
    const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || category == UTF8PROC_CATEGORY_ZS ||
                       category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
    return space ? static_cast<std::size_t>(len) : 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Needs `end` > 0, since `end - 1` would wrap. A run of stray continuation bytes can take it back
// over more than one character.
std::size_t previous_char(std::string_view text, std::size_t end) {
    std::size_t at = end - 1;
    while (at > 0 && is_continuation(text[at])) --at;
    return at;
}

} // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t len = space_length(text, start);
        if (len == 0) break;
        start += len;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t at = previous_char(text, end);
        // The space must fill the whole span. For a space followed by a stray 0x80, `at` is the
        // space, its length 1 differs from 2, and both bytes are kept.
        if (space_length(text, at) != end - at) break;
        end = at;
    }
    return text.substr(start, end - start);
}

// The words are views into `text`, so its buffer must outlive them. Runs of white space give no
// empty words.
std::vector<std::string_view> split_unicode_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t len = space_length(text, at);
        if (len > 0) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
            at += len;
        } else {
            if (word_start == std::string_view::npos) word_start = at;
            // One byte is enough even inside a longer character: a continuation byte does not
            // decode on its own, so it stays in the word.
            ++at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

} // namespace qov::shell

// platform/src/text.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::platform {

// The text helpers every layer shares. Pure, any thread. Texts are UTF-8; a
// "character" is one Unicode scalar value, and a byte that is not UTF-8 is
// text (never space) and keeps its place.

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

// Where the character that ends at `at` starts (0 before the first one).
constexpr std::size_t previous_utf8_char(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && is_utf8_continuation(text[at])) --at;
    return at;
}

// Valid UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The bytes that start a character: all but the continuation bytes.
std::size_t char_count(std::string_view text);

// The first and the last `count` characters (all of the text when it has
// fewer).
std::string_view first_chars(std::string_view text, std::size_t count);
std::string_view last_chars(std::string_view text, std::size_t count);

// The text itself when it has at most `max_chars` characters, else its first
// max_chars − 1 characters and "…" (exactly max_chars characters; "…" for 0).
std::string ellipsize(std::string_view text, std::size_t max_chars);

// The longest beginning of at most `bytes` bytes, and the longest end, that
// cut between characters.
std::string_view utf8_head(std::string_view text, std::size_t bytes);
std::string_view utf8_tail(std::string_view text, std::size_t bytes);

// UTF-16 code units of the first `chars` characters of a line; characters
// past its end count one unit each (a column beyond the text).
std::uint64_t utf16_column(std::string_view line, std::uint64_t chars);

// ASCII white space: space, tab, line feed, vertical tab, form feed, return.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii(std::string_view text);
std::string_view trim_ascii_start(std::string_view text);
std::string_view trim_ascii_end(std::string_view text);

// The byte length of the character at `at` when it has the Unicode
// White_Space property (the ASCII blanks, NEL, no-break and other spaces,
// the line and paragraph separators), else 0.
std::size_t unicode_space_length(std::string_view text, std::size_t at);

std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);
// The runs of text between Unicode white space.
std::vector<std::string_view> split_unicode_words(std::string_view text);

// Full Unicode case mappings of the root locale ("ÄSS" lower-cases to "äss",
// "ß" upper-cases to "SS"); bytes that are not UTF-8 stay as they are.
std::string lower_unicode(std::string_view text);
std::string upper_unicode(std::string_view text);

// Full Unicode case folding, for comparing texts without regard to case:
// "Straße", "STRASSE" and "strasse" all fold to "strasse", "Ä" to "ä".
std::string fold_case(std::string_view text);

// The lines of a text: each ends at "\n", a "\r" ending one is dropped, and
// a final "\n" starts no further line (so the empty text has none).
std::vector<std::string_view> split_lines(std::string_view text);

// The pieces between "\n"s, each without a "\r" that ends it: n newlines
// give n + 1 pieces, so the empty text is one empty piece.
std::vector<std::string_view> split_at_newlines(std::string_view text);

// The shell's word rub-out (Ctrl+W): the blanks just before `caret` (a code
// point index), then the word before them. The text and the new caret.
std::pair<std::string, std::size_t> delete_word_before(std::string_view text, std::size_t caret);

} // namespace qov::platform

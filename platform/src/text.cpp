// platform/src/text.cpp
#include "platform/src/text.hpp"

#include <algorithm>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qov::platform {
namespace {

// The code point starting at `at`, or a negative value for an invalid
// sequence; `at` moves past it either way.
UChar32 next_code_point(std::string_view text, std::int32_t& at) {
    // `at` must be inside the text, since U8_NEXT reads a byte before it checks the end.
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    return c;
}

bool is_ascii(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Maps each run of valid UTF-8 through ICU and copies the bytes between
// them, so a name that is not UTF-8 still compares with itself.
template <class Map> std::string map_valid_runs(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    // Converts a whole run at once rather than each code point, because a mapping can depend on
    // its neighbours: a capital sigma lower-cases differently at the end of a word.
    const auto flush = [&](std::size_t begin, std::size_t end) {
        if (begin == end) return;
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data() + begin, static_cast<std::int32_t>(end - begin)));
        map(unicode);
        unicode.toUTF8String(out);
    };
    std::size_t run = 0;
    // For "A", the byte FF, then "B", lower-casing flushes "a" when it meets FF, copies FF as it
    // is, and starts a new run at 2 that the last flush turns into "b".
    for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
        const auto start = static_cast<std::size_t>(at);
        if (next_code_point(text, at) >= 0) continue;
        flush(run, start);
        out.append(text.substr(start, static_cast<std::size_t>(at) - start));
        run = static_cast<std::size_t>(at);
    }
    flush(run, text.size());
    return out;
}

} // namespace

// The lead byte tells the length and each later byte carries six bits. U+20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());)
        if (next_code_point(text, at) < 0) return false;
    return true;
}

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_utf8_continuation(c); }));
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Steps over whole characters, so the cut never falls inside one; the result is a view into
    // `text` and lives no longer than its bytes.
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at = next_utf8_char(text, at);
    return text.substr(0, at);
}

std::string_view last_chars(std::string_view text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n < count && at > 0; ++n) at = previous_utf8_char(text, at);
    return text.substr(at);
}

std::string ellipsize(std::string_view text, std::size_t max_chars) {
    if (char_count(text) <= max_chars) return std::string(text);
    // One place is kept for the ellipsis: "abcdef" with a maximum of 4 becomes "abc…". The test
    // for 0 keeps the subtraction from wrapping round to a huge count.
    std::string shortened(first_chars(text, max_chars == 0 ? 0 : max_chars - 1));
    shortened += "\u2026";
    return shortened;
}

std::string_view utf8_head(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    // Backs up while the first byte left out is a continuation, which would mean a split
    // character: "aé" cut at 2 bytes gives "a". The early return above keeps text[end] in range.
    std::size_t end = bytes;
    while (end > 0 && is_utf8_continuation(text[end])) --end;
    return text.substr(0, end);
}

std::string_view utf8_tail(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    // Moves forward instead, dropping the rest of a split character: the last 2 bytes of "éa" give
    // just "a".
    std::size_t start = text.size() - bytes;
    while (start < text.size() && is_utf8_continuation(text[start])) ++start;
    return text.substr(start);
}

std::uint64_t utf16_column(std::string_view line, std::uint64_t chars) {
    std::uint64_t units = 0;
    std::size_t at = 0;
    for (std::uint64_t c = 0; c < chars; ++c) {
        // For "a😀b", 3 characters give 1 + 2 + 1 = 4 units; asking for 5 adds one for each of the
        // 2 missing, 6 in all.
        if (at >= line.size()) return units + (chars - c);
        const std::size_t next = next_utf8_char(line, at);
        units += next - at == 4 ? 2 : 1;  // four bytes: past U+FFFF, a surrogate pair
        at = next;
    }
    return units;
}

std::string_view trim_ascii(std::string_view text) { return trim_ascii_end(trim_ascii_start(text)); }

std::string_view trim_ascii_start(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view trim_ascii_end(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// Returning 0 at the end of the text is what stops the loop in trim_unicode_start.
std::size_t unicode_space_length(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (is_ascii_space(text[at])) return 1;
    // Settles the rest of ASCII without decoding or asking ICU.
    if (static_cast<unsigned char>(text[at]) < 0x80) return 0;
    std::int32_t end = static_cast<std::int32_t>(at);
    const UChar32 c = next_code_point(text, end);
    // The length is in bytes, so a no-break space (C2 A0) gives 2; an invalid sequence gives 0 and
    // so counts as text.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) ? static_cast<std::size_t>(end) - at : 0;
}

std::string_view trim_unicode(std::string_view text) { return trim_unicode_end(trim_unicode_start(text)); }

std::string_view trim_unicode_start(std::string_view text) {
    std::size_t start = 0;
    while (const std::size_t space = unicode_space_length(text, start)) start += space;
    return text.substr(start);
}

// Scans forward, since a space may take several bytes and is recognised from its first one. `end`
// moves only after text, so in "a b  " it stops at 3: the inner space is kept and the trailing two
// are cut.
std::string_view trim_unicode_end(std::string_view text) {
    std::size_t end = 0;  // just past the last character that is not space
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t space = unicode_space_length(text, at)) {
            at += space;
            continue;
        }
        at = next_utf8_char(text, at);
        end = at;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> split_unicode_words(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that no word is open.
    std::size_t word_start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t space = unicode_space_length(text, at)) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
            at += space;
        } else {
            if (word_start == std::string_view::npos) word_start = at;
            // One byte at a time is enough: a continuation byte does not decode on its own, so the
            // middle of a character is never taken for a space.
            ++at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::string lower_unicode(std::string_view text) {
    // ASCII text skips ICU; the root locale maps A to Z the same way.
    if (is_ascii(text)) return ascii_lower(text);
    return map_valid_runs(text, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string upper_unicode(std::string_view text) {
    return map_valid_runs(text, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string fold_case(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    return map_valid_runs(text, [](icu::UnicodeString& s) { s.foldCase(U_FOLD_CASE_DEFAULT); });
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines = split_at_newlines(text);
    // "a\n" splits into "a" and an empty piece, which is dropped here. The check on the last byte
    // matters for "a\n\r": its last piece is empty only because the "\r" was removed, so it stays
    // as a line. back() is valid because split_at_newlines returns at least one piece.
    if (lines.back().empty() && (text.empty() || text.back() == '\n')) lines.pop_back();
    return lines;
}

std::vector<std::string_view> split_at_newlines(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t end = text.find('\n');
        // Without a newline `end` is npos, and the piece is all that remains.
        std::string_view piece = text.substr(0, end);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        pieces.push_back(piece);
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::pair<std::string, std::size_t> delete_word_before(std::string_view text, std::size_t caret) {
    // Code point starts, so a word of any script goes whole.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at = next_utf8_char(text, at)) starts.push_back(at);
    // A caret past the end counts as at the end. `to` and `from` index characters, not bytes,
    // until the cuts below turn them into byte offsets.
    std::size_t to = std::min(caret, starts.size());
    const auto blank = [&](std::size_t i) { return text[starts[i]] == ' ' || text[starts[i]] == '\t' || text[starts[i]] == '\n'; };
    std::size_t from = to;
    while (from > 0 && blank(from - 1)) --from;
    while (from > 0 && !blank(from - 1)) --from;
    // An index equal to the number of characters has no entry in `starts` and stands for the end
    // of the text. For "ab cd " with the caret at 6, `from` goes back over the blank to 5 and over
    // "cd" to 3, leaving "ab " and a caret of 3.
    const std::size_t cut_from = from < starts.size() ? starts[from] : text.size();
    const std::size_t cut_to = to < starts.size() ? starts[to] : text.size();
    std::string out(text.substr(0, cut_from));
    out += text.substr(cut_to);
    return {std::move(out), from};
}

} // namespace qov::platform

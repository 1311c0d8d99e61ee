// app/src/agent/convo/text.cpp
#include "app/src/agent/convo/text.hpp"

#include <array>
#include <cstdint>

#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qov::convo {
namespace {

// The code point at `at` (negative for an invalid sequence); `at` moves past it.
UChar32 next_code_point(std::string_view text, std::int32_t& at) {
    UChar32 c = 0;
    // U8_NEXT moves `at` by at least one byte even over malformed input, which is what lets the
    // loops below reach the end of the text.
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    return c;
}

} // namespace

bool is_white_space(char32_t code) { return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_WHITE_SPACE); }

// Finds both ends in one forward pass: `begin` stays at the first character that is not space,
// while `end` moves up after each later one. For " a b " that gives begin 1 and end 4, so the view
// is "a b". The result points into `text` and lives no longer than its bytes.
std::string_view trim_white(std::string_view text) {
    std::int32_t at = 0;
    std::int32_t begin = -1, end = 0;
    while (at < static_cast<std::int32_t>(text.size())) {
        const std::int32_t start = at;
        const UChar32 c = next_code_point(text, at);
        if (c >= 0 && is_white_space(static_cast<char32_t>(c))) continue;
        if (begin < 0) begin = start;
        end = at;
    }
    // No visible character was seen, so the view returned here has no pointer into `text`.
    if (begin < 0) return {};
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string_view trim_white_end(std::string_view text) {
    const std::string_view trimmed = trim_white(text);
    // Must come before the subtraction below, which is only defined when both pointers lie in the
    // same text.
    if (trimmed.empty()) return {};
    // For "  ab " the trimmed view starts at offset 2 and is 2 long, so the first 4 bytes stay and
    // the leading spaces are kept.
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::string lower_text(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // `length` is what EVP_Digest reported, so the unused tail of the larger buffer stays out. A
    // byte 0xAF adds "af", high half first.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    std::int32_t at = 0;
    while (at < static_cast<std::int32_t>(text.size())) {
        next_code_point(text, at);
        ++n;
    }
    return n;
}

std::size_t char_prefix_bytes(std::string_view text, std::size_t chars) {
    std::int32_t at = 0;
    // Also stops at the end of the text, so asking for more characters than there are gives the
    // whole byte length. One character of "éa" is 2 bytes.
    for (std::size_t n = 0; n < chars && at < static_cast<std::int32_t>(text.size()); ++n) next_code_point(text, at);
    return static_cast<std::size_t>(at);
}

} // namespace qov::convo

// app/src/agent/text/unicode_text.cpp
#include "app/src/agent/text/unicode_text.hpp"

#include <array>

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qov::agent {
namespace {

// The code point starting at `at`, or a negative value for an invalid
// sequence; `at` moves past it either way.
UChar32 next_code_point(std::string_view text, std::int32_t& at) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    return c;
}

bool is_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

} // namespace

bool is_valid_utf8(std::string_view text) {
    std::int32_t at = 0;
    while (at < static_cast<std::int32_t>(text.size()))
        if (next_code_point(text, at) < 0) return false;
    return true;
}

std::string_view trim_white(std::string_view text) {
    std::int32_t at = 0;
    std::int32_t begin = static_cast<std::int32_t>(text.size());
    std::int32_t end = begin;
    bool seen_text = false;
    while (at < static_cast<std::int32_t>(text.size())) {
        const std::int32_t start = at;
        if (is_space(next_code_point(text, at))) continue;
        if (!seen_text) begin = start;
        seen_text = true;
        end = at;
    }
    if (!seen_text) return {};
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string_view trim_white_end(std::string_view text) {
    const std::string_view trimmed = trim_white(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::string to_lower_text(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string to_upper_text(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string collapse_ascii_white(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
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
    for (std::size_t n = 0; n < chars && at < static_cast<std::int32_t>(text.size()); ++n) next_code_point(text, at);
    return static_cast<std::size_t>(at);
}

} // namespace qov::agent

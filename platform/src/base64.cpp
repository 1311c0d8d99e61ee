// platform/src/base64.cpp
#include "platform/src/base64.hpp"

#include <array>
#include <cstdint>

namespace qov::platform {

namespace {

// A character's position here is its 6-bit value, so encoding indexes this string directly and the
// decode table is built from it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

// Inverts the alphabet at compile time. It has 256 entries so that any byte, once cast to unsigned
// char, is a valid index.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(kNotInAlphabet);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 256> kDecode = make_decode_table();

} // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // "Man" is 77, 97, 110, which regroups into 19, 22, 5, 46 and gives "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    // One or two bytes remain; the missing ones count as zero bits, so "M" gives "TQ==".
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out += '=';
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // The length is at least four here, so looking at the last but one character stays in range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_chars = text.size() - padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    // "TQ==" brings in 12 bits: one byte goes out and four zero bits stay. "TR==" would leave 0001
    // and is refused below.
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const std::int8_t value = kDecode[static_cast<unsigned char>(text[i])];
        if (value == kNotInAlphabet) return std::nullopt;  // also an "=" before the end
        // Bits already written out are shifted off the top in time; only the lowest bit_count bits
        // still matter.
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out += static_cast<char>(bits >> bit_count & 0xFF);
        }
    }
    // Leftover bits must be zero, or two texts would decode to the same bytes.
    if ((bits & ((1u << bit_count) - 1)) != 0) return std::nullopt;
    return out;
}

} // namespace qov::platform

// app/src/records/json_number_text.cpp
#include "app/src/records/json_number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qov::records {
namespace {

// Magnitudes whose decimal point lies within this many digits are written
// without an exponent: 13 digits for 32-bit floats, 16 for 64-bit ones.
constexpr int kPlainDigits32 = 13;
constexpr int kPlainDigits64 = 16;
// Fractions down to 0.00001… are written with leading zeros.
constexpr int kPlainFractionZeros = 5;

template <class F>
std::string shortest_text(F value, int plain_digits) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buffer{};
    // Scientific form gives the shortest round-trip digits and their
    // exponent: "d.ddde±x".
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int k = exponent - length + 1;  // value = digits × 10^k
    const int point = exponent + 1;      // digits before the decimal point
    if (k >= 0 && point <= plain_digits) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (point > 0 && point <= plain_digits) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -kPlainFractionZeros && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

} // namespace

std::string float32_text(float value) { return shortest_text(value, kPlainDigits32); }
std::string float64_text(double value) { return shortest_text(value, kPlainDigits64); }

bool decimal_literal_is_tiny(std::string_view literal) {
    // Position of the decimal point relative to the first significant digit,
    // plus the exponent: negative means the magnitude is below one.
    long magnitude = 0;
    bool seen_significant = false;
    bool after_point = false;
    std::size_t i = 0;
    if (i < literal.size() && literal[i] == '-') ++i;
    for (; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '.') {
            after_point = true;
        } else if (c == 'e' || c == 'E') {
            break;
        } else if (c != '0' || seen_significant) {
            seen_significant = true;
            if (!after_point) ++magnitude;
        } else if (after_point) {
            --magnitude;
        }
    }
    if (!seen_significant) return true;
    if (i < literal.size()) {
        // Exponents are clamped: any beyond this bound decides on its own.
        constexpr long kExponentBound = 1L << 40;
        const long exponent = std::strtol(std::string(literal.substr(i + 1)).c_str(), nullptr, 10);
        magnitude += std::clamp(exponent, -kExponentBound, kExponentBound);
    }
    return magnitude < 0;
}

} // namespace qov::records

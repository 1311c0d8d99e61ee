// app/src/records/json_reader.cpp
#include "app/src/records/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/src/records/json_number_text.hpp"
#include "platform/src/text.hpp"

namespace qov::records {

// Syntax faults. Their texts, and where each is reported (at the next byte or
// at the last consumed one), are fixed: callers compare the texts.
enum class JsonReader::Code : std::uint8_t {
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    // Also reported for a literal cut short, such as "tru", and for a number that ends after its
    // minus sign, point or exponent letter.
    EofWhileParsingValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    // A literal that starts like null, true or false but goes on differently, such as "nulx".
    ExpectedSomeIdent,
    ExpectedSomeValue,
    InvalidEscape,
    InvalidNumber,
    // Raised for numbers too large for a double only; those too small read as zero.
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterWhileParsingString,
    KeyMustBeAString,
    // Used for both halves of a broken pair: a trailing surrogate that comes first, and a leading
    // one followed by an escape that is not a trailing one.
    LoneLeadingSurrogateInHexEscape,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

namespace {

using Code = JsonReader::Code;

std::string_view code_text(Code code) {
    // There is no default case, so compilers that check switches over enums can point out a code
    // added without a text.
    switch (code) {
    case Code::EofWhileParsingList: return "EOF while parsing a list";
    case Code::EofWhileParsingObject: return "EOF while parsing an object";
    case Code::EofWhileParsingString: return "EOF while parsing a string";
    case Code::EofWhileParsingValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedSomeIdent: return "expected ident";
    case Code::ExpectedSomeValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacterWhileParsingString:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    // Reached only by a value that is none of the enumerators.
    return "invalid JSON";
}

// Exactly the four whitespace characters JSON allows. std::isspace would also accept vertical tab
// and form feed, and depends on the locale.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the UTF-8 sequence starting at `at`, or 0 when it is malformed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    // Bytes are compared as unsigned because plain char may be signed, which would make bytes from
    // 0x80 up negative and defeat the range tests. The caller guarantees that `at` lies inside the
    // text.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    // The lead byte fixes the length, the smallest code point that needs that length, and the
    // first payload bits. C0 and C1 could only start overlong forms, and bytes above F4 only
    // values past 10FFFF, so they fall through to 0, as do ASCII and continuation bytes. For C3
    // A9, cp starts as 3 and the loop makes it (3 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; min = 0x80; cp = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; min = 0x800; cp = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; min = 0x10000; cp = lead & 0x07; }
    else return 0;
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out these cases: E0 80 80 decodes to 0, below its minimum
    // of 0x800; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// The byte where the kQuotedValueChars-th character ends: continuation bytes
// never start a character, so the cut never splits one.
std::size_t quoted_value_end(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (platform::is_utf8_continuation(text[i])) continue;
        // The count is compared before it is raised, so the cut comes at the start of the first
        // character beyond the limit. With a limit of 3, "abcd" is cut at byte 3, while "abc" runs
        // to its end and counts as uncut.
        if (chars++ == kQuotedValueChars) return i;
    }
    return text.size();
}

} // namespace

std::string ReadError::message() const {
    if (line == 0) return text;
    return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_float(double value) { return "floating point `" + float64_text(value) + "`"; }

std::string quoted_value(std::string_view text) {
    const std::size_t end = quoted_value_end(text);
    std::string out(text.substr(0, end));
    // The mark is added only when something was cut off; a text of exactly the limit stays
    // unmarked.
    if (end < text.size()) out += kCutMark;
    return out;
}

// Quoted, with the escapes of a debug print.
std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    // The limit applies to the characters of the raw text, before escaping, so the printed form
    // can be longer than the limit.
    const std::size_t end = quoted_value_end(text);
    for (const char c : text.substr(0, end)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                constexpr char kHex[] = "0123456789abcdef";
                out += "\\u{";
                if (byte >= 0x10) out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    // The cut mark goes inside the closing quotation mark.
    if (end < text.size()) out += kCutMark;
    out += '"';
    return out;
}

// ---------------------------------------------------------------- errors

bool JsonReader::fail_positioned(std::string text, std::size_t index) {
    // The first fault wins. Later calls still return false but leave the stored error alone, so
    // callers can pass failures outward without checking who reported first.
    if (failed_) return false;
    failed_ = true;
    positioned_ = true;
    // Faults reported at the next byte pass index_ + 1, which is one past the end when the input
    // has run out.
    if (index > text_.size()) index = text_.size();
    const std::string_view before = text_.substr(0, index);
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) line += text_[i] == '\n' ? 1 : 0;
    error_ = ReadError{std::move(text), line, index - line_start};
    return false;
}

// For a byte that was looked at but not consumed. Choosing the wrong one of these two functions
// shifts the reported column by one.
bool JsonReader::fail_code_at_next(Code code) { return fail_positioned(std::string(code_text(code)), index_ + 1); }
// For a fault found after consuming a byte: index_ already counts that byte.
bool JsonReader::fail_code_at_last(Code code) { return fail_positioned(std::string(code_text(code)), index_); }

bool JsonReader::fail_text(std::string text) {
    if (failed_) return false;
    failed_ = true;
    // The reader's place is left out on purpose of this error; fix_position adds it later, from
    // wherever index_ stands by then.
    positioned_ = false;
    error_ = ReadError{std::move(text), 0, 0};
    return false;
}

void JsonReader::fix_position() {
    if (!failed_ || positioned_) return;
    std::string text = std::move(error_.text);
    // Cleared because fail_positioned ignores calls once a failure is set. The text is moved out
    // beforehand, since error_ is about to be overwritten.
    failed_ = false;
    fail_positioned(std::move(text), index_);
}

bool JsonReader::expected_value_here() { return fail_code_at_next(Code::ExpectedSomeValue); }
bool JsonReader::expected_value_after() { return fail_code_at_last(Code::ExpectedSomeValue); }

// ---------------------------------------------------------------- tokens

char JsonReader::peek() {
    while (index_ < text_.size() && is_space(text_[index_])) ++index_;
    // '\0' stands for the end of the input, but a real NUL byte gives the same result. Callers
    // that need the difference compare index_ with the size of the text.
    return index_ < text_.size() ? text_[index_] : '\0';
}

bool JsonReader::parse_ident(std::string_view rest) {
    for (const char expected : rest) {
        if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingValue);
        // The caller has consumed the first letter, and `rest` holds the others. The index moves
        // past the byte even when it differs, so the fault is placed on the offending byte.
        if (text_[index_++] != expected) return fail_code_at_last(Code::ExpectedSomeIdent);
    }
    return true;
}

bool JsonReader::parse_escape(std::string& out) {
    // The backslash is already consumed. The decoded bytes are appended to `out`, which keeps what
    // it held before.
    if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingString);
    const char c = text_[index_++];
    switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_code_at_last(Code::InvalidEscape);
    }
    auto hex4 = [this](std::uint32_t& value) {
        // Looks at what is left of the whole input, not of the string: with fewer than four bytes
        // left the index jumps to the end, so the fault is placed there. A closing quote among the
        // four bytes is caught below as a non-hex digit.
        if (index_ + 4 > text_.size()) {
            index_ = text_.size();
            return fail_code_at_last(Code::EofWhileParsingString);
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(text_[index_++]);
            if (digit < 0) return fail_code_at_last(Code::InvalidEscape);
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    std::uint32_t first = 0;
    if (!hex4(first)) return false;
    // A trailing surrogate cannot come first, and on its own it is no code point that UTF-8 could
    // hold.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_code_at_last(Code::LoneLeadingSurrogateInHexEscape);
    // Outside the leading surrogate range, one escape is a complete code point.
    if (first < 0xD800 || first > 0xDBFF) {
        platform::append_utf8(out, first);
        return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (const char expected : {'\\', 'u'}) {
        if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingString);
        if (text_[index_++] != expected) return fail_code_at_last(Code::UnexpectedEndOfHexEscape);
    }
    std::uint32_t second = 0;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_code_at_last(Code::LoneLeadingSurrogateInHexEscape);
    platform::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
}

// Called with the opening quotation mark consumed.
bool JsonReader::parse_string(std::string& out) {
    // Replaces the caller's content, so one string can serve for key after key. After a failure it
    // holds the part decoded so far.
    out.clear();
    // At most as long as the text to the next quotation mark, unless that one
    // is escaped: one allocation for most strings, none for short ones.
    if (const std::size_t quote = text_.find('"', index_); quote != std::string_view::npos)
        out.reserve(quote - index_);
    while (true) {
        if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingString);
        const char c = text_[index_];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            ++index_;
            return true;
        }
        if (c == '\\') {
            ++index_;
            if (!parse_escape(out)) return false;
        } else if (byte < 0x20) {
            // The bad byte is consumed first so that the reported column is its own; the malformed
            // UTF-8 case below does the same.
            ++index_;
            return fail_code_at_last(Code::ControlCharacterWhileParsingString);
        } else if (byte < 0x80) {
            // Plain ASCII up to the next quote, escape or control byte.
            std::size_t end = index_ + 1;
            while (end < text_.size()) {
                const auto next = static_cast<unsigned char>(text_[end]);
                if (next == '"' || next == '\\' || next < 0x20 || next >= 0x80) break;
                ++end;
            }
            // The run goes over in one append. It has at least one byte, because the loop started
            // behind the current one, so the index always advances.
            out.append(text_.substr(index_, end - index_));
            index_ = end;
        } else {
            // Raw multi-byte characters are checked before being copied, so the result holds valid
            // UTF-8 even when the input does not.
            const std::size_t length = utf8_sequence_length(text_, index_);
            if (length == 0) {
                ++index_;
                return fail_code_at_last(Code::InvalidUnicodeCodePoint);
            }
            out.append(text_.substr(index_, length));
            index_ += length;
        }
    }
}

// The same checks with nothing kept: a skipped member's text is only
// scanned, never copied.
bool JsonReader::skip_string() {
    std::string escaped;  // one escape's bytes at most: never leaves its inline buffer
    while (true) {
        // The order of the tests and the faults match parse_string, so a malformed string gives
        // the same error whether it is read or skipped. A change to one belongs in the other.
        if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingString);
        const auto byte = static_cast<unsigned char>(text_[index_]);
        if (byte == '"') {
            ++index_;
            return true;
        }
        if (byte == '\\') {
            ++index_;
            // Cleared for each escape; otherwise a long run of escapes would collect in the
            // string.
            escaped.clear();
            if (!parse_escape(escaped)) return false;
        } else if (byte < 0x20) {
            ++index_;
            return fail_code_at_last(Code::ControlCharacterWhileParsingString);
        } else if (byte < 0x80) {
            ++index_;
        } else {
            const std::size_t length = utf8_sequence_length(text_, index_);
            if (length == 0) {
                ++index_;
                return fail_code_at_last(Code::InvalidUnicodeCodePoint);
            }
            index_ += length;
        }
    }
}

bool JsonReader::scan_fraction_and_exponent() {
    if (index_ < text_.size() && text_[index_] == '.') {
        // A point needs at least one digit after it: "1." ends too early and "1.x" is invalid.
        ++index_;
        if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
        if (!is_digit(text_[index_])) return fail_code_at_next(Code::InvalidNumber);
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        ++index_;
        if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
        if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingValue);
        // This test consumes the byte and the one after the point does not, hence the different
        // fail functions; in both cases the column is that of the offending byte.
        if (!is_digit(text_[index_++])) return fail_code_at_last(Code::InvalidNumber);
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    return true;
}

bool JsonReader::parse_fraction_and_exponent(std::size_t start, JsonNumber& out) {
    if (!scan_fraction_and_exponent()) return false;
    // Converts the whole literal again from its first byte, minus sign included, instead of
    // continuing from the digits already gathered. Integers too large for 64 bits come here too;
    // for them the scan finds neither point nor exponent and consumes nothing.
    const std::string_view literal = text_.substr(start, index_ - start);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports both overflow and underflow; underflow is zero.
        if (!decimal_literal_is_tiny(literal)) return fail_code_at_last(Code::NumberOutOfRange);
        // from_chars leaves the value unchanged when out of range, so zero is set here with the
        // literal's sign: -1e-400 gives -0.0.
        value = literal.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != literal.data() + literal.size()) {
        return fail_code_at_last(Code::InvalidNumber);
    }
    out = JsonNumber{JsonNumber::Kind::Float, 0, 0, value};
    return true;
}

bool JsonReader::parse_number_literal(JsonNumber& out) {
    // The caller has seen a minus sign or a digit at index_, so the first access is within the
    // text. The start is kept for the case where the literal must be converted as a float.
    const std::size_t start = index_;
    const bool negative = text_[index_] == '-';
    if (negative) ++index_;
    if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingValue);
    const char first = text_[index_++];
    if (!is_digit(first)) return fail_code_at_last(Code::InvalidNumber);
    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    bool overflow = false;
    if (first == '0') {
        // JSON allows no leading zeros: "01" is refused at its second digit, while "0", "0.5" and
        // "0e1" go on.
        if (index_ < text_.size() && is_digit(text_[index_])) return fail_code_at_next(Code::InvalidNumber);
    } else {
        while (index_ < text_.size() && is_digit(text_[index_])) {
            const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
            // Tests before multiplying, because unsigned arithmetic would wrap silently. With
            // 1844674407370955161 gathered, a next digit of 5 still fits and gives the largest
            // 64-bit value, while 6 sets overflow. The loop keeps consuming digits after that, so
            // that the float conversion sees the whole literal.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            if (!overflow) significand = significand * 10 + digit;
            ++index_;
        }
    }
    const bool has_tail = index_ < text_.size() && (text_[index_] == '.' || text_[index_] == 'e' || text_[index_] == 'E');
    if (overflow || has_tail) return parse_fraction_and_exponent(start, out);
    if (!negative) {
        out = JsonNumber{JsonNumber::Kind::Unsigned, significand, 0, 0.0};
        return true;
    }
    // -0 and integers below the signed range are kept as floats.
    const auto negated = static_cast<std::int64_t>(0 - significand);
    if (significand == 0 || negated >= 0) {
        out = JsonNumber{JsonNumber::Kind::Float, 0, 0, -static_cast<double>(significand)};
    } else {
        out = JsonNumber{JsonNumber::Kind::Negative, 0, negated, 0.0};
    }
    return true;
}

bool JsonReader::skip_number() {
    // Skipped numbers are checked for form only, never for range.
    if (text_[index_] == '-') ++index_;
    if (index_ >= text_.size()) return fail_code_at_last(Code::EofWhileParsingValue);
    // The form rules are those of parse_number_literal. Since nothing is converted, 1e999 can be
    // skipped although reading it would fail.
    const char first = text_[index_++];
    if (!is_digit(first)) return fail_code_at_last(Code::InvalidNumber);
    if (first == '0') {
        if (index_ < text_.size() && is_digit(text_[index_])) return fail_code_at_next(Code::InvalidNumber);
    } else {
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    return scan_fraction_and_exponent();
}

// ---------------------------------------------------------------- scalars

bool JsonReader::invalid_type_here(std::string_view expected) {
    if (failed_) return false;
    std::string found;
    // The unsuitable scalar is consumed in full, both to name it in the message and to place the
    // fault behind it. A syntax fault inside it is reported instead of the type mismatch.
    switch (peek()) {
    case 'n':
        ++index_;
        if (!parse_ident("ull")) return false;
        found = "null";
        break;
    case 't':
        ++index_;
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
        break;
    case 'f':
        ++index_;
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
        break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
        JsonNumber number;
        if (!parse_number_literal(number)) return false;
        found = number.kind == JsonNumber::Kind::Unsigned   ? describe_unsigned(number.unsigned_value)
                : number.kind == JsonNumber::Kind::Negative ? describe_signed(number.negative_value)
                                                            : describe_float(number.float_value);
        break;
    }
    case '"': {
        ++index_;
        std::string text;
        if (!parse_string(text)) return false;
        found = describe_string(text);
        break;
    }
    // Containers are named without being entered, so the index stays before the bracket and the
    // position is that of the byte before it.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case '\0':
        // peek gives '\0' both at the end and for a NUL byte in the text; only the first is an
        // unexpected end.
        if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
        return expected_value_here();
    default: return expected_value_here();
    }
    return fail_positioned("invalid type: " + found + ", expected " + std::string(expected), index_);
}

bool JsonReader::read_bool(bool& out, std::string_view expected) {
    if (failed_) return false;
    const char c = peek();
    if (c == 't' || c == 'f') {
        ++index_;
        if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
    return invalid_type_here(expected);
}

bool JsonReader::read_string(std::string& out, std::string_view expected) {
    if (failed_) return false;
    if (peek() == '"') {
        ++index_;
        return parse_string(out);
    }
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
    return invalid_type_here(expected);
}

bool JsonReader::read_number(JsonNumber& out, std::string_view expected) {
    if (failed_) return false;
    const char c = peek();
    if (c == '-' || is_digit(c)) return parse_number_literal(out);
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
    return invalid_type_here(expected);
}

bool JsonReader::read_null(std::string_view expected) {
    if (failed_) return false;
    if (peek() == 'n') {
        ++index_;
        return parse_ident("ull");
    }
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
    return invalid_type_here(expected);
}

bool JsonReader::take_null() {
    // False has two meanings here: there is no null, with nothing but whitespace consumed, or
    // there is a fault, either earlier or in a malformed literal such as "nulx". A caller that
    // goes on to read another value is stopped by failed_ in the second case.
    if (failed_ || peek() != 'n') return false;
    ++index_;
    return parse_ident("ull");
}

// ---------------------------------------------------------------- structure

bool JsonReader::enter() {
    if (failed_) return false;
    // Bounds the nesting, and with it the recursion of skip_value. A container that would go past
    // kMaxDepth is refused with its bracket not yet consumed, so the fault points at the bracket.
    if (depth_ >= kMaxDepth) return fail_code_at_next(Code::RecursionLimitExceeded);
    ++depth_;
    return true;
}

bool JsonReader::begin_container(char bracket, std::string_view expected) {
    if (failed_) return false;
    if (peek() != bracket) return invalid_type_here(expected);
    // From here on a successful begin must be paired with one call of the matching end function,
    // which takes back the depth and the flag. A begin that failed has added neither and must not
    // be followed by an end.
    if (!enter()) return false;
    ++index_;
    // One flag per open container, '1' until its first member is reached, so that nested
    // containers do not disturb the state of the outer one.
    first_flags_.push_back('1');
    return true;
}

bool JsonReader::member_separator(char& c, Code eof, Code missing_comma) {
    // For [1,2] the first call sees '1' and consumes nothing; the second takes the comma and moves
    // c on to '2' for the caller. A comma before the first member is not taken as a separator: in
    // "[,1]" it stays in c and fails as a value, and in an object it fails as a key.
    const bool first = first_flags_.back() == '1';
    if (c == ',' && !first) {
        ++index_;
        c = peek();
    } else if (index_ >= text_.size()) {
        return fail_code_at_next(eof);
    } else if (!first) {
        return fail_code_at_next(missing_comma);
    }
    first_flags_.back() = '0';
    return true;
}

bool JsonReader::begin_object() { return begin_container('{', "a map"); }

bool JsonReader::next_key(std::string& key) {
    if (failed_) return false;
    char c = peek();
    // False means either the end of the object or a fault. The brace is left for end_object, whose
    // result tells the two apart, so a loop over the keys must be followed by that call.
    if (c == '}') return false;
    if (!member_separator(c, Code::EofWhileParsingObject, Code::ExpectedObjectCommaOrEnd)) return false;
    if (c == '"') {
        ++index_;
        return parse_string(key);
    }
    // An empty object has returned above, so a brace here can only follow a comma.
    if (c == '}') return fail_code_at_next(Code::TrailingComma);
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
    return fail_code_at_next(Code::KeyMustBeAString);
}

bool JsonReader::value_colon() {
    if (failed_) return false;
    const char c = peek();
    if (c == ':') {
        ++index_;
        return true;
    }
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingObject);
    return fail_code_at_next(Code::ExpectedColon);
}

bool JsonReader::end_object() {
    // The closing brace is consumed even after an error inside the object,
    // so that a pending error gets the position after it.
    first_flags_.pop_back();
    --depth_;
    const char c = peek();
    if (c == '}') {
        ++index_;
        return !failed_;
    }
    if (failed_) return false;
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingObject);
    // Reached when the caller stops asking for keys before the members run out.
    if (c == ',') return fail_code_at_next(Code::TrailingComma);
    return fail_code_at_next(Code::TrailingCharacters);
}

bool JsonReader::end_tagged_object() {
    first_flags_.pop_back();
    --depth_;
    // Unlike end_object, this leaves a closing brace unconsumed after a fault, and anything else
    // before the brace, a comma included, is reported as an expected value at the last consumed
    // byte.
    if (failed_) return false;
    const char c = peek();
    if (c == '}') {
        ++index_;
        return true;
    }
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingObject);
    return expected_value_after();
}

bool JsonReader::begin_array() { return begin_container('[', "a sequence"); }

bool JsonReader::next_element() {
    if (failed_) return false;
    char c = peek();
    // The same contract as next_key: false for the end or a fault, with the bracket left for
    // end_array.
    if (c == ']') return false;
    if (!member_separator(c, Code::EofWhileParsingList, Code::ExpectedListCommaOrEnd)) return false;
    // The empty array has returned above, so this bracket follows a comma.
    if (c == ']') return fail_code_at_next(Code::TrailingComma);
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
    return true;
}

bool JsonReader::end_array() {
    first_flags_.pop_back();
    --depth_;
    char c = peek();
    if (c == ']') {
        ++index_;
        return !failed_;
    }
    if (failed_) return false;
    if (c == ',') {
        // Looks past the comma to choose the fault when the caller stopped early: "[1,]" has a
        // trailing comma, while "[1,2,3]" read as two values has trailing characters.
        ++index_;
        c = peek();
        return fail_code_at_next(c == ']' ? Code::TrailingComma : Code::TrailingCharacters);
    }
    if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingList);
    return fail_code_at_next(Code::TrailingCharacters);
}

bool JsonReader::skip_value() {
    if (failed_) return false;
    const char c = peek();
    switch (c) {
    case 'n': ++index_; return parse_ident("ull");
    case 't': ++index_; return parse_ident("rue");
    case 'f': ++index_; return parse_ident("alse");
    case '"': ++index_; return skip_string();
    case '[': {
        if (!begin_array()) return false;
        bool ok = true;
        while (ok && next_element()) ok = skip_value();
        // end_array must be the left operand. After a failed element `ok && end_array()` would not
        // call it, leaving the depth and the flags one level too high.
        return end_array() && ok;
    }
    case '{': {
        if (!begin_object()) return false;
        // Keys are decoded into this string although the member is dropped, because next_key does
        // both; only string values are scanned without copying.
        std::string key;
        bool ok = true;
        while (ok && next_key(key)) ok = value_colon() && skip_value();
        return end_object() && ok;
    }
    default:
        if (c == '-' || is_digit(c)) return skip_number();
        if (index_ >= text_.size()) return fail_code_at_next(Code::EofWhileParsingValue);
        return expected_value_here();
    }
}

bool JsonReader::end_document() {
    if (failed_) return false;
    // Trailing whitespace is skipped by peek. The second test catches a NUL byte after the value,
    // which peek alone would present as the end.
    if (peek() != '\0' || index_ < text_.size()) return fail_code_at_next(Code::TrailingCharacters);
    return true;
}

} // namespace qov::records

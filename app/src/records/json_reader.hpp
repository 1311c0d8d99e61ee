// app/src/records/json_reader.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::records {

// A reader error: the bare text callers compare, and the 1-based line and
// column it was found at (line 0 when no position applies).
struct ReadError {
    std::string text;
    std::size_t line = 0;
    std::size_t column = 0;

    // The text with " at line L column C" appended when a position is known.
    std::string message() const;
};

// A JSON number literal with its kind kept, so that errors can tell an
// unsigned integer from a negative one and from a fraction.
struct JsonNumber {
    enum class Kind : std::uint8_t { Unsigned, Negative, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0.0;
};

// Pull reader over one JSON text, the layer under the record readers.
// Single-threaded; the text must outlive the reader. Every operation returns
// false once an error is set, and the first error is the one kept.
//
// "Expected" texts name what the caller wanted ("a boolean", "u32",
// "struct UsageView"); they appear in invalid-type errors.
class JsonReader {
public:
    // Deeper nesting of arrays and objects fails, skipped values included.
    static constexpr int kMaxDepth = 128;

    explicit JsonReader(std::string_view text) : text_(text) {}

    bool failed() const { return failed_; }
    const ReadError& error() const { return error_; }

    // Skips white space; returns the next byte, or 0 at the end of the text.
    char peek();

    // Scalars. Each fails with an invalid-type error naming `expected` when
    // the next value has another form.
    bool read_bool(bool& out, std::string_view expected = "a boolean");
    bool read_string(std::string& out, std::string_view expected = "a string");
    bool read_number(JsonNumber& out, std::string_view expected);
    bool read_null(std::string_view expected);  // null, for unit payloads
    bool take_null();                           // consumes null if it is next

    // Objects: `begin_object` consumes '{'. `next_key` gives true and the
    // key, or false at '}' (not consumed; check `failed`). `value_colon`
    // consumes the ':' before a value; `end_object` the closing '}'.
    bool begin_object();
    bool next_key(std::string& key);
    bool value_colon();
    bool end_object();

    // Arrays: `begin_array` consumes '['; `next_element` is true when an
    // element follows; `end_array` consumes ']' or fails on extra elements.
    bool begin_array();
    bool next_element();
    bool end_array();

    // Skips one value of any form.
    bool skip_value();

    // After the top-level value: only white space may follow.
    bool end_document();

    // An error for a value of the wrong form; the value is consumed to
    // describe it ("string \"x\"", "integer `5`", "map", ...).
    bool invalid_type_here(std::string_view expected);
    // "expected value" at the next byte (a value that no form accepts).
    bool expected_value_here();
    // "expected value" at the last consumed byte.
    bool expected_value_after();

    // A semantic error without position; the enclosing reader attaches one.
    bool fail_text(std::string text);
    // Gives a pending unpositioned error the current position.
    void fix_position();

    // Closes a one-key tagged object opened with `begin_object` after its
    // single value: '}' must follow. After an error it only forgets the
    // object.
    bool end_tagged_object();

    // Syntax faults, listed in the source.
    enum class Code : std::uint8_t;

private:

    bool enter();
    // Consumes `bracket` and opens an object or array.
    bool begin_container(char bracket, std::string_view expected);
    // Before a member: the comma unless it is the first; `c` is the byte
    // after it.
    bool member_separator(char& c, Code eof, Code missing_comma);
    bool fail_code_at_next(Code code);
    bool fail_code_at_last(Code code);
    bool fail_positioned(std::string text, std::size_t index);
    bool parse_ident(std::string_view rest);
    bool parse_string(std::string& out);
    bool skip_string();
    bool parse_escape(std::string& out);
    bool parse_number_literal(JsonNumber& out);
    bool scan_fraction_and_exponent();  // the optional ".digits" and exponent
    bool parse_fraction_and_exponent(std::size_t start, JsonNumber& out);
    bool skip_number();

    std::string_view text_;
    std::size_t index_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    bool positioned_ = false;
    ReadError error_;
    // Per open object or array: whether its first member is still to come.
    std::string first_flags_;
};

// A value quoted in an error text keeps this many characters, so that a huge
// string in a file cannot become a huge message.
inline constexpr std::size_t kQuotedValueChars = 200;
inline constexpr std::string_view kCutMark = "…";

// `text` up to kQuotedValueChars characters, cut on a character boundary and
// ended with kCutMark when something was left out.
std::string quoted_value(std::string_view text);

// How a found value appears in error texts, shared by the record layer.
std::string describe_unsigned(std::uint64_t value);  // "integer `5`"
std::string describe_signed(std::int64_t value);     // "integer `-5`"
std::string describe_float(double value);            // "floating point `1.5`"
std::string describe_string(std::string_view text);  // "string \"a\\tb\"", cut as quoted_value

} // namespace qov::records

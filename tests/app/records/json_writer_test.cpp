// tests/app/records/json_writer_test.cpp
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/records/record.hpp"

namespace qov::records {
namespace {

// Pins the exact text the JSON writer gives for floats, strings and containers, and what the
// reader does with extreme numbers, escapes and broken documents. Values go through write_json and
// read_json directly, without a record type around them, so a failure points at the shared JSON
// layer. Where both directions are defined, the tests also read the written text back and compare
// the values.
std::string float_json(float value) { return write_json(value); }

// A whole number keeps ".0", so 15 is written as 15.0, and very large or small values change to an
// exponent: 16777216.0 is still written out, 1e13 is not. NaN and both infinities become null.
TEST(JsonWriter, FloatsInShortestRoundTripForm) {
    struct Case { float value; const char* text; };
    const Case kCases[] = {
        {1.1f, "1.1"},
        {15.0f, "15.0"},
        {42.0f, "42.0"},
        {0.1f, "0.1"},
        {6.0f, "6.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {0.001f, "0.001"},
        {1e-7f, "1e-7"},
        {16777216.0f, "16777216.0"},
        {1e13f, "1e13"},
        {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_json(c.value), c.text);
        // The three values written as null are left out, since null does not read back as a float.
        if (std::isfinite(c.value)) {
            const ReadResult<float> back = read_json<float>(c.text);
            ASSERT_TRUE(back.ok()) << back.error().message();
            // This comparison takes -0.0 and 0.0 as equal, so the sign of zero is checked only by
            // the text above.
            EXPECT_EQ(*back, c.value) << "reads back as the same 32-bit value";
        }
    }
}

TEST(JsonWriter, FloatsReadToTheNearest32BitValue) {
    EXPECT_EQ(*read_json<float>("15"), 15.0f);
    EXPECT_EQ(*read_json<float>("-3"), -3.0f);
    // Too small a number is not an error; it becomes zero.
    EXPECT_EQ(*read_json<float>("1e-400"), 0.0f);
    // Beyond the float range a value saturates: infinity would be written as
    // null, which does not read back.
    EXPECT_EQ(*read_json<float>("1e39"), std::numeric_limits<float>::max());
    EXPECT_EQ(*read_json<float>("-1e39"), -std::numeric_limits<float>::max());
    // 1e39 still fits a double and is clamped to the float range, but 1e400 exceeds even a double
    // and is rejected.
    EXPECT_EQ(read_json<float>("1e400").error().text, "number out of range");
    EXPECT_EQ(read_json<float>("1e99999999999999999999").error().text, "number out of range");
    // The exponent has more digits than a 64-bit integer can hold. Its sign still decides the
    // outcome: a negative one gives zero, a positive one the range error above.
    EXPECT_EQ(*read_json<float>("-1e-99999999999999999999"), 0.0f);
}

TEST(JsonWriter, StringEscapes) {
    EXPECT_EQ(write_json(std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f \x7f é ✓")),
              "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f é ✓\"");
    const std::string tricky = "line\none \"quoted\" \x02 \xf0\x9f\x98\x80";
    EXPECT_EQ(*read_json<std::string>(write_json(tricky)), tricky);
    // The surrogate pair joins into one character: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, which
    // is four bytes in UTF-8.
    EXPECT_EQ(*read_json<std::string>(R"("\ud83d\ude00 \u00e9 \/")"), "\xf0\x9f\x98\x80 \xc3\xa9 /");
}

TEST(JsonWriter, ContainersInThePrettyForm) {
    const std::vector<std::vector<std::uint32_t>> nested{{}, {1, 2}};
    // An empty list stays as [] even inside another list, while a filled one puts each element on
    // its own line, two spaces deeper per level.
    EXPECT_EQ(write_json(nested), "[\n  [],\n  [\n    1,\n    2\n  ]\n]");
    EXPECT_EQ(write_json(std::vector<std::string>{}), "[]");
    EXPECT_EQ(write_json(std::map<std::string, bool>{}), "{}");
    EXPECT_EQ(write_json(std::map<std::string, std::optional<std::int32_t>>{{"a", -5}, {"b", std::nullopt}}),
              "{\n  \"a\": -5,\n  \"b\": null\n}");
}

TEST(JsonReader, SyntaxFaults) {
    struct Case { const char* document; const char* message; };
    const Case kCases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[\"a\\q\"]", "invalid escape at line 1 column 5"},
        {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
        {"[\"abc", "EOF while parsing a string at line 1 column 5"},
        {"[1] x", "trailing characters at line 1 column 5"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.document);
        const ReadResult<std::vector<std::uint32_t>> read = read_json<std::vector<std::uint32_t>>(c.document);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message(), c.message);
    }
    using Table = std::map<std::string, std::uint32_t>;
    EXPECT_EQ(read_json<Table>("{\"a\" 1}").error().message(), "expected `:` at line 1 column 6");
    EXPECT_EQ(read_json<Table>("{1: 2}").error().message(), "key must be a string at line 1 column 2");
    // The fault is noticed at the quote that opens "b", the ninth byte, and not at the space
    // before it.
    EXPECT_EQ(read_json<Table>("{\"a\": 1 \"b\": 2}").error().message(), "expected `,` or `}` at line 1 column 9");
}

} // namespace
} // namespace qov::records

// tests/platform/utf8_test.cpp
#include <string>

#include <gtest/gtest.h>

#include "platform/src/utf8.hpp"

namespace qov::platform {
namespace {

TEST(Utf8, EncodesEachLengthAtItsBounds) {
    struct Case {
        char32_t code;
        std::string bytes;
    };
    // The rows sit on both sides of each change of length. 0x7F is the last single byte and 0x80
    // the first pair; 0x10000 splits into the bits 000, 010000, 000000 and 000000, which gives F0
    // 90 80 80.
    const Case cases[] = {
        {0x0, std::string(1, '\0')}, {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},     {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},    {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code));
        std::string out = "a";
        append_utf8(out, c.code);
        EXPECT_EQ(out, "a" + c.bytes);
    }
}

} // namespace
} // namespace qov::platform

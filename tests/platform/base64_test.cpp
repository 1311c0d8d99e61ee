// tests/platform/base64_test.cpp
#include "platform/src/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qov::platform {
namespace {

// The last pair covers both symbols outside letters and digits: fb ff bf splits into the six-bit
// groups 62, 63, 62, 63, which spell "+/+/".
TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
    std::string all;
    // 256 bytes leave one over after 85 groups of three, so the padded ending is exercised here
    // too.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, RefusesAnythingButTheCanonicalForm) {
    // "Zh==" differs from "Zg==" only in bits that padding discards, so a lenient decoder would
    // read both as "f"; the same holds for "Zm9=" and "Zm8=".
    for (const char* text : {"Zg", "Zg=", "Zm8", "Z===", "Zg==Zg==", "Zm=v", "Zh==", "Zm9=", "Zm9v\n", " Zm9v",
                             "Zm9-", "Zm9_", "====", "Zm9v===="})
        EXPECT_FALSE(base64_decode(text)) << text;
}

} // namespace
} // namespace qov::platform

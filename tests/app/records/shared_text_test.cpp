// tests/app/records/shared_text_test.cpp
#include "app/src/records/shared_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qov::records {
namespace {

// A copy handed to a save shares the text; the one that changes after it gets
// its own, so the save still writes what it was given.
TEST(SharedText, CopiesShareUntilOneChanges) {
    SharedText streamed = "first ";
    const SharedText saved = streamed;
    EXPECT_EQ(saved.data(), streamed.data()) << "the copy shares the text";
    streamed += "second";
    EXPECT_EQ(saved, "first ");
    EXPECT_EQ(streamed, "first second");
}

// Appends from small to past the point where the text gets pages of its own
// and on, as a flood grows it, keep every byte in order; a text may grow
// from its own bytes.
TEST(SharedText, GrowsThroughItsPagesKeepingEveryByte) {
    SharedText text;
    std::string expected;
    for (int i = 0; expected.size() < (9u << 20); ++i) {
        const std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 5000), 'a' + i % 26);
        text += piece;
        expected += piece;
    }
    EXPECT_TRUE(text == expected);
    text += text.view().substr(0, 3);
    expected += expected.substr(0, 3);
    EXPECT_TRUE(text == expected);
    EXPECT_TRUE(SharedText().empty());
    EXPECT_EQ(SharedText("").size(), 0u);
}

} // namespace
} // namespace qov::records

// tests/app/agent/text/tool_text_test.cpp
#include "app/src/agent/text/tool_text.hpp"

#include <gtest/gtest.h>

namespace qov::agent::text {
namespace {

TEST(ToolText, CountsOccurrencesWithoutOverlap) {
    struct Case {
        std::string_view text, needle;
        std::size_t count;
    };
    // In "aaa" the needle "aa" fits at 0 and at 1, but the search goes on behind each match, so it
    // counts once. An empty needle counts as 0.
    const Case cases[] = {
        {"aaa", "aa", 1}, {"abab", "ab", 2}, {"abc", "x", 0}, {"", "a", 0}, {"abc", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count_occurrences(c.text, c.needle), c.count) << c.text << " / " << c.needle;
}

} // namespace
} // namespace qov::agent::text

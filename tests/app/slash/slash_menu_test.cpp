// tests/app/slash/slash_menu_test.cpp
// The slash menu's filter, order and arrow moves.
#include "app/src/slash/slash_menu.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qov::slash {
namespace {

TEST(SlashMenuRows, FilterAndOrder) {
    auto names = [](std::string_view text) {
        std::vector<std::string_view> out;
        for (const SlashCommand* row : slash_menu_rows(slash_query(text))) out.push_back(row->name);
        return out;
    };
    EXPECT_EQ(names("/").size(), 9u);
    EXPECT_EQ(names("/").front(), "/agent");
    // A name starting with the text comes before one that only contains it, as in ex-pl-orer.
    EXPECT_EQ(names("/pl"), (std::vector<std::string_view>{"/plan", "/explorer"}));
    // Case is ignored, and the last two names lack the word, so other text of a command is
    // searched too.
    EXPECT_EQ(names("/AGENT"),
              (std::vector<std::string_view>{"/agent", "/orchestrate-agent", "/orchestrate-cli", "/plan"}));
    EXPECT_EQ(names("/tree"), std::vector<std::string_view>{"/explorer"});
    EXPECT_EQ(names("//model"), std::vector<std::string_view>{"/model"});
    EXPECT_TRUE(names("/xyz").empty());
}

TEST(SlashMenuRows, ArrowsWrapAndAShorterListClampsFirst) {
    EXPECT_EQ(next_slash_row(8, 9), 0u);
    EXPECT_EQ(previous_slash_row(0, 9), 8u);
    // In a list of two, 5 becomes 1, then moves up to 0.
    EXPECT_EQ(previous_slash_row(5, 2), 0u) << "a row past a shorter list counts as its last";
    // An empty list has no row to wrap to, so 0 comes back.
    EXPECT_EQ(next_slash_row(0, 0), 0u);
}

} // namespace
} // namespace qov::slash

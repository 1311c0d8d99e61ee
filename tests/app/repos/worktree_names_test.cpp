// tests/app/repos/worktree_names_test.cpp
#include "app/src/repos/worktree_names.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace qov::repos {
namespace {

// Pins the word table, the xorshift step and the names drawn with them. The name tests either
// replay the draws themselves or split the result on hyphens with the helper here, which returns
// one word more than there are hyphens, so an empty name gives one empty word. Seeds are handed in
// to make names repeatable; only the last test lets the clock choose.
std::vector<std::string> words_of(const std::string& name) {
    std::vector<std::string> words;
    std::string word;
    for (char c : name) {
        if (c == '-') words.push_back(std::exchange(word, {}));
        else word += c;
    }
    words.push_back(word);
    return words;
}

TEST(WorktreeNames, TheTableHasEightyRowsOfSeventyEightWords) {
    EXPECT_EQ(kWorktreeWords.size(), 80u);
    // Two words stand in two rows each, pyrite in 55 and 72 and amber in 56 and 57, so 80 rows
    // hold 78 words.
    EXPECT_EQ(std::set<std::string_view>(kWorktreeWords.begin(), kWorktreeWords.end()).size(), 78u);
    EXPECT_EQ(kWorktreeWords[0], "canyon");
    EXPECT_EQ(kWorktreeWords[55], "pyrite");
    EXPECT_EQ(kWorktreeWords[56], "amber");
    EXPECT_EQ(kWorktreeWords[57], "amber");
    EXPECT_EQ(kWorktreeWords[72], "pyrite");
    EXPECT_EQ(kWorktreeWords[79], "luna");
}

TEST(WorktreeNames, TheGeneratorIsXorshift) {
    EXPECT_EQ(xorshift_step(1), 1082269761u);  // 1 ^ 1<<13 = 8193; ^ >>7 = 8257; ^ <<17
    std::uint64_t x = kPreEpochSeed;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    EXPECT_EQ(xorshift_step(kPreEpochSeed), x);
}

// The names of fixed seeds, following the rules draw by draw; seed 1 was
// also worked out with a separate Python model of the generator.
TEST(WorktreeNames, FixedSeedsGiveFixedNames) {
    for (std::uint64_t seed : std::vector<std::uint64_t>{1, 3, kPreEpochSeed, 0xDEADBEEFCAFEF00DULL}) {
        std::uint64_t x = seed;
        x = xorshift_step(x);
        const std::string_view first = kWorktreeWords[x % 80];
        std::string_view second;
        // The words are compared, not the row numbers: drawing row 57 after row 56 is amber twice
        // and draws again. For seed 1 the first draw is 1082269761, which modulo 80 is row 1,
        // ridge.
        do {
            x = xorshift_step(x);
            second = kWorktreeWords[x % 80];
        } while (second == first);
        EXPECT_EQ(generate_worktree_name({}, seed), std::string(first) + "-" + std::string(second)) << seed;
        EXPECT_EQ(generate_worktree_name({}, seed), generate_worktree_name({"unrelated"}, seed));
    }
    EXPECT_EQ(generate_worktree_name({}, 1), "ridge-crimson");
}

TEST(WorktreeNames, NoWordTwiceAndCollisionsMoveOnToLongerNames) {
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        const std::string name = generate_worktree_name(taken, 12345);
        const std::vector<std::string> words = words_of(name);
        EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size()) << name;
        // Each length serves three names: i = 0 to 2 gives two words, 3 to 5 three, and 9 to 11
        // five. The thirteenth call then falls back to a number.
        EXPECT_EQ(words.size(), 2u + static_cast<std::size_t>(i) / 3) << name;
        EXPECT_FALSE(taken.contains(name));
        taken.insert(name);
    }
    const std::string fallback = generate_worktree_name(taken, 12345);
    ASSERT_TRUE(fallback.starts_with("worktree-")) << fallback;
    const std::string digits = fallback.substr(9);
    EXPECT_GE(digits.size(), 1u);
    EXPECT_LE(digits.size(), 5u);
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_TRUE(digits == "0" || digits[0] != '0');
}

TEST(WorktreeNames, TheClockSeedIsOdd) {
    // A set low bit rules out seed zero, from which the shifts and xors give zero forever.
    EXPECT_EQ(clock_seed() & 1, 1u);
    const std::string name = generate_worktree_name({});
    EXPECT_EQ(words_of(name).size(), 2u) << name;
}

} // namespace
} // namespace qov::repos

/*
 * Runs the glob fuzz target under gtest for 400 rounds, starting from patterns with stars,
 * question marks and brackets.
 */
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(GlobFuzz, WalkedListingHoldsOnMutatedPatterns) {
    const std::vector<std::string> seeds = {"*", "**/*.txt", "src/*", "*.md", "[b]*", "**", "?a*", "src/[!x]*"};
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 400);
}

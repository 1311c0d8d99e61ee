/*
 * Feeds a few hand-written inputs and a round count of 3000 to the fuzz entry point through a
 * shared driver, so its properties are checked as an ordinary test; a broken one aborts.
 */
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(CappedStreamFuzz, OutputInAnyChunks) {
    const std::vector<std::string> seeds = {
        std::string("\x08output\n\x0b__QOV_RC=0\n"),
        std::string("\xffxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x0c\n__QOV_RC=127"),
        std::string("\xc4\n__QOV_\x05RC=1\n\xbfyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"),
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 3000);
}

/*
 * Feeds the linked fuzz entry point seeds covering export, escapes, quotes that span lines and
 * malformed lines, so mutated input runs as an ordinary googletest case.
 */
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(DotenvFuzz, ParserHoldsOnMutatedFiles) {
    const std::vector<std::string> seeds = {
        "A=1\nexport B = two words # c\n",
        "Q=\"l1\\nl2 \\\"x\\\"\"\nS='lit # x'\n",
        "M=\"one\ntwo\"\n# comment\n\nE=\n",
        "bad line\n=x\nA.B=ok\r\nU=\"open\n",
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 20000);
}

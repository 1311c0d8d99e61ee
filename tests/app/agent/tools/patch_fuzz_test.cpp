/*
 * Runs the patch fuzz target for 20000 rounds from texts with edits.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(PatchFuzz, TextsAndEditsOfAnyBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes, which part the text from its edits.
    const std::vector<std::string> seeds = {
        "one\ntwo\nthree\n\0two\0TWO\0three\0"s,
        "a\r\nb\r\n\0a\r\n\0\0b\0b\nc\0"s,
        "caf\xC3\xA9 \xE2\x80\x83 x\0\xC3\xA9\0e\0x\0\0"s,
        "\0\0\0x"s,
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 20000);
}

/*
 * Runs the ANSI fuzz entry point inside an ordinary GoogleTest program, so its invariants are
 * checked without a separate fuzzer run. A broken invariant calls abort, which ends the whole
 * program instead of failing one test.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

// C linkage carries no parameter types, so the linker would not notice if this declaration drifted
// from the definition.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Seeds cover every sequence kind the styler knows, so mutations cut and
// splice them at every point.
const std::vector<std::string> kSeeds = {
    "plain\r\nlines\n\n",
    "\x1b[1;31mred\x1b[0m \x1b[38;5;196mx\x1b[38;2;1;2;3my\x1b[48;5;0;1mz\x1b[m",
    "\x1b[38;5\x1b[38;2;1\x1b[48;2;1;2m\x1b[+1;-5;99999999999999999999m",
    "\x1b]0;title\x07\x1b]8;;https://x/\x1b\\link\x1b]8;;\x1b\\\x1b]2;cut",
    "\x1b(B\x1b)0\x1b=\x1b>\x1b" "7\x1b" "8\x1bM\x1bP+q\x1b\\\x1b[?2004h\x1b[>4;2m",
    "\xc3\xa9\xf0\x9f\x98\x80\xff\xfe\x1b\n\x1b\x1b[K",
    "10%\r\x1b[32m55%\r100%\x1b[0m\r\nab\xc3\xa9\b\bX\x1b[K\r\x1b[2K\b\x1b[1K",
    "\x1b[3;7;41;104mx\x1b[23;27;49m\x1b[48;2;9;8;7my\x1b[0m\r\x1b[1mZ\n",
};

TEST(AnsiFuzz, MutatedStreamsKeepTheInvariants) {
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, kSeeds, 20000);
}

} // namespace

// tests/support/fuzz_driver.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qov::test {

using FuzzEntry = int (*)(const std::uint8_t*, std::size_t);

// Drives a libFuzzer-style entry point without libFuzzer: each seed as is, then
// `rounds` mutations (byte flips, inserts, deletions, splices, repeats and
// random bytes) from a fixed random seed, so a failure reproduces.
void run_fuzz_rounds(FuzzEntry entry, const std::vector<std::string>& seeds, int rounds,
                     std::uint32_t random_seed = 12345);

} // namespace qov::test

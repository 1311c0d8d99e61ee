// bench/lcg.hpp
#pragma once
#include <cstdint>

namespace qov::bench {

// A fixed linear congruential generator: the same streams on every run.
struct Lcg {
    std::uint32_t state = 12345;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

} // namespace qov::bench

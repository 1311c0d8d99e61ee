/*
 * Runs an entry point on each seed as given, then on randomly mutated copies of those seeds. One
 * generator makes the choices for a whole run, so adding or removing a draw changes the inputs
 * that follow it. Mutated inputs do not go back into the pool: each round starts from a seed
 * again.
 */
#include "tests/support/fuzz_driver.hpp"

#include <algorithm>
#include <random>

namespace qov::test {

namespace {

std::string mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937& rng) {
    // Gives 0 to n - 1. For n == 0 it gives 0, since n - 1 would wrap to the largest size_t.
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    int steps = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < steps; ++i) {
        switch (pick(6)) {
        case 0:
            if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)),
                         static_cast<char>(pick(256)));
            break;
        case 2:
            if (!input.empty()) {
                std::size_t at = pick(input.size());
                // Removes 1 to 16 bytes without passing the end: with 10 bytes and at = 7, pick(3)
                // adds 0 to 2, so 1 to 3 bytes go.
                input.erase(at, 1 + pick(std::min<std::size_t>(16, input.size() - at)));
            }
            break;
        case 3: {
            const std::string& other = seeds[pick(seeds.size())];
            if (!other.empty()) {
                std::size_t from = pick(other.size());
                input.insert(pick(input.size() + 1), other.substr(from, 1 + pick(other.size() - from)));
            }
            break;
        }
        case 4:
            // The size test bounds growth, as one repeat can add up to 64 * 32 = 2048 bytes.
            if (!input.empty() && input.size() < (1u << 16)) {
                std::size_t from = pick(input.size());
                std::string piece = input.substr(from, 1 + pick(std::min<std::size_t>(32, input.size() - from)));
                std::size_t times = 1 + pick(64);
                std::string repeated;
                for (std::size_t t = 0; t < times; ++t) repeated += piece;
                input.insert(from, repeated);
            }
            break;
        default: {
            std::size_t n = 1 + pick(32);
            std::string noise;
            for (std::size_t t = 0; t < n; ++t) noise.push_back(static_cast<char>(pick(256)));
            input.insert(pick(input.size() + 1), noise);
            break;
        }
        }
    }
    return input;
}

} // namespace

void run_fuzz_rounds(FuzzEntry entry, const std::vector<std::string>& seeds, int rounds, std::uint32_t random_seed) {
    std::mt19937 rng(random_seed);
    // The pool needs at least one entry: both draws index it, and pool.size() - 1 would wrap on an
    // empty vector.
    std::vector<std::string> pool = seeds.empty() ? std::vector<std::string>{""} : seeds;
    for (const std::string& seed : pool) entry(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    for (int round = 0; round < rounds; ++round) {
        std::string input = mutate(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)], pool, rng);
        entry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
}

} // namespace qov::test

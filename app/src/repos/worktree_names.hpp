// app/src/repos/worktree_names.hpp
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace qov::repos {

// Names of new worktrees (and their branches): two to five words of a fixed
// table joined by "-", no word twice, none already a branch of the
// repository. Pure; any thread.

// 80 rows, 78 distinct words: "amber" stands at rows 56 and 57, "pyrite" at
// 55 and 72. Draws index the rows.
extern const std::array<std::string_view, 80> kWorktreeWords;

inline constexpr std::uint64_t kPreEpochSeed = 0x9E3779B97F4A7C15ULL;

// The clock's nanoseconds since 1970 modulo 2^64 with the lowest bit set;
// kPreEpochSeed before 1970.
std::uint64_t clock_seed();

// One xorshift step: x ^= x << 13; x ^= x >> 7; x ^= x << 17.
std::uint64_t xorshift_step(std::uint64_t x);

// Three attempts for each word count 2, 3, 4 and 5 (64 draws at most per
// attempt); the first name not among `existing` wins; when all twelve
// collide, "worktree-" and the next draw modulo 100000.
std::string generate_worktree_name(const std::set<std::string>& existing, std::uint64_t seed);
std::string generate_worktree_name(const std::set<std::string>& existing);  // seeded from the clock

} // namespace qov::repos

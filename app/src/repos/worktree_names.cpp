// app/src/repos/worktree_names.cpp
#include "app/src/repos/worktree_names.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace qov::repos {

// Builds readable worktree names by drawing rows of this table with a small xorshift generator.
// Seed and existing names alone decide the result, so a fixed seed repeats it; the shorter
// overload takes its seed from the clock. Reordering or resizing the table changes which name a
// seed gives.
const std::array<std::string_view, 80> kWorktreeWords = {
    "canyon",  "ridge",   "mesa",      "butte",    "dune",      "arroyo",   "basin",      "plateau",
    "gulch",   "wash",    "bluff",     "summit",   "valley",    "oasis",    "spring",     "delta",
    "saguaro", "cactus",  "yucca",     "agave",    "ocotillo",  "mesquite", "juniper",    "sage",
    "creosote", "palm",   "joshua",    "prickly",  "cholla",    "barrel",   "coyote",     "roadrunner",
    "javelina", "scorpion", "tortoise", "gila",    "hawk",      "raven",    "falcon",     "lizard",
    "rattler", "vulture", "bobcat",    "puma",     "quartz",    "copper",   "turquoise",  "obsidian",
    "granite", "sandstone", "gypsum",  "mica",     "jasper",    "agate",    "flint",      "pyrite",
    "amber",   "amber",   "sunset",    "mirage",   "monsoon",   "haboob",   "ember",      "dusk",
    "dawn",    "crimson", "ochre",     "sienna",   "umber",     "rust",     "golden",     "scarlet",
    "pyrite",  "cobalt",  "indigo",    "azure",    "verde",     "rojo",     "sol",        "luna",
};

namespace {

constexpr int kAttemptsPerCount = 3;
constexpr int kDrawsPerAttempt = 64;
constexpr std::uint64_t kFallbackModulus = 100000;

} // namespace

std::uint64_t clock_seed() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return kPreEpochSeed;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // Zero is a fixed point of xorshift, so a zero seed would draw the same row every time; the
    // set bit rules it out.
    return static_cast<std::uint64_t>(nanos) | 1;
}

std::uint64_t xorshift_step(std::uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

std::string generate_worktree_name(const std::set<std::string>& existing, std::uint64_t seed) {
    // Carried through all attempts and word counts without a reset, so a collision is followed by
    // new draws and not by the same words.
    std::uint64_t x = seed;
    for (std::size_t count = 2; count <= 5; ++count) {
        for (int attempt = 0; attempt < kAttemptsPerCount; ++attempt) {
            std::vector<std::string_view> words;
            // The limit ends an attempt even when the draws bring no new word, as with a seed of
            // 0, which picks row 0 each time.
            for (int draw = 0; draw < kDrawsPerAttempt && words.size() < count; ++draw) {
                x = xorshift_step(x);
                // From seed 1 the first step gives 1082269761, whose remainder by 80 is 1:
                // "ridge".
                const std::string_view word = kWorktreeWords[x % kWorktreeWords.size()];
                // Compares the text and not the row, so the two rows holding "amber" cannot both
                // enter one name.
                if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
            }
            std::string name;
            for (std::string_view word : words) {
                if (!name.empty()) name += '-';
                name += word;
            }
            if (existing.empty() || !existing.contains(name)) return name;
        }
    }
    // The number runs from 0 to 99999 without padding; a remainder of 42 gives "worktree-42".
    x = xorshift_step(x);
    return "worktree-" + std::to_string(x % kFallbackModulus);
}

std::string generate_worktree_name(const std::set<std::string>& existing) {
    return generate_worktree_name(existing, clock_seed());
}

} // namespace qov::repos

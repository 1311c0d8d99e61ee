// shell/src/block.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/clock.hpp"
#include "shell/src/ansi.hpp"

namespace qov::shell {

// Keeps one block near 1 MB however much a command prints. The cut falls on a
// character boundary, so the output may end up to three bytes past it.
inline constexpr std::size_t MAX_BLOCK_OUTPUT = 1'000'000;

enum class BlockStatus : std::uint8_t { Running = 0, Succeeded = 1, Failed = 2 };

// One command and everything it printed. Owned and changed by one thread (the
// UI thread); `lines`, when present, equals ansi_lines(output), and readers
// parse `output` themselves when it is absent.
struct Block {
    std::uint64_t id = 0;
    std::string command;
    std::string cwd;
    std::string output;             // raw, escape sequences included
    bool truncated = false;         // some output was refused at the cap
    std::optional<std::int32_t> exit_code;
    BlockStatus status = BlockStatus::Running;
    std::optional<platform::SteadyTime> started = platform::steady_clock().now();  // taken by finish_block
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::vector<StyledLine>> lines;
};

// Appends as much of the text as the cap allows and drops the line cache.
// True when anything was appended; false (changing nothing) for empty text
// below the cap, and false with `truncated` set once the output is full.
bool push_output(Block& block, std::string_view text);

// Records the exit code (-1: the command never started), the status, the run
// time since `started` (taken once; a second call keeps the first duration)
// and rebuilds the line cache. `clock` must be the one `started` came from.
void finish_block(Block& block, std::int32_t exit_code,
                  const platform::Clock& clock = platform::steady_clock());

} // namespace qov::shell

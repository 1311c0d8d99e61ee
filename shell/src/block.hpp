// shell/src/block.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/clock.hpp"
#include "shell/src/ansi.hpp"

namespace qov::shell {

// Keeps one block near 1 MB however much a command prints. Past it the block
// keeps the start of the output and the newest output, with one marker line
// between them that says how many bytes were left out: the end is what a
// user reads (the error at the end of a build log). The output then stays
// below this size plus the marker line.
inline constexpr std::size_t MAX_BLOCK_OUTPUT = 1'000'000;

enum class BlockStatus : std::uint8_t { Running = 0, Succeeded = 1, Failed = 2 };

// One command and everything it printed. Owned and changed by one thread (the
// UI thread). `styled` holds the styled lines of `output`, grown with every
// append rather than parsed again: change `output` only through push_output.
struct Block {
    std::uint64_t id = 0;
    std::string command;
    std::string cwd;
    std::string output;             // raw, escape sequences included
    bool truncated = false;         // some output was left out at the cap
    // Once truncated: output = its first `head_size` bytes, the marker line
    // (in the default style, then setting again a colour that ran on over
    // the cut), then the newest output from `tail_start` on.
    std::size_t head_size = 0;
    std::size_t tail_start = 0;
    std::uint64_t bytes_left_out = 0;
    // Bumped by every change to the output or the status. Past the cap the
    // size of `output` repeats while its lines differ, so views key their
    // caches on this instead.
    std::uint64_t revision = 0;
    std::optional<std::int32_t> exit_code;
    BlockStatus status = BlockStatus::Running;
    std::optional<platform::SteadyTime> started = platform::steady_clock().now();  // taken by finish_block
    std::optional<std::uint64_t> duration_ms;
    LineStore styled;
    // Once truncated: the styled head alone, where a cut that cannot move the
    // kept lines starts styling again, so only the marker and the newest
    // output are styled again; made by the first such cut.
    std::shared_ptr<const LineStore> head_styled;
    // The output is whole and styled for good (by close_output, on the thread
    // that styled it): finish_block leaves it as it is.
    bool output_closed = false;
};

// Appends the text and styles it; past the cap the oldest output after the
// head gives way, cut on line boundaries where one is near and never inside
// a character. Amortised linear in the text appended. False (changing
// nothing) only for empty text.
bool push_output(Block& block, std::string_view text);

// The marker line between the head and the newest output.
std::string left_out_marker(std::uint64_t bytes);

// The output has ended: styles it anew, keeps a screen's last lines as they
// stand and gives back spare memory. The slow part of finishing a block, so
// the thread that styled the output does it rather than the frame.
void close_output(Block& block);

// Records the exit code (-1: the command never started), the status, the run
// time (taken once; a second call keeps the first duration), closes the
// output unless that was done already and gives back spare memory. The run time is `run_ms` when the
// child's own start and exit were measured, else the time since `started`
// on `clock`, the clock `started` came from.
void finish_block(Block& block, std::int32_t exit_code,
                  const platform::Clock& clock = platform::steady_clock(),
                  std::optional<std::uint64_t> run_ms = std::nullopt);

// The output's styled lines, live while the command runs; valid until the
// block changes.
StyledLines block_lines(const Block& block);

// The output as it shows, without styling: what copying and the agent get.
std::string block_plain_text(const Block& block);

// Heap bytes of the output and its styled lines.
std::size_t block_output_bytes(const Block& block);

} // namespace qov::shell

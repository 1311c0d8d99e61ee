#include "shell/src/block.hpp"

#include <algorithm>
#include <chrono>

namespace qov::shell {

namespace {

// The longest tail a UTF-8 character can have past its first byte.
constexpr std::size_t kMaxContinuationBytes = 3;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Every character whose first byte lies below `room` is kept.
std::size_t cut_on_character(std::string_view text, std::size_t room) {
    std::size_t cut = room;
    const std::size_t limit = std::min(text.size(), room + kMaxContinuationBytes);
    while (cut < limit && is_continuation_byte(text[cut])) ++cut;
    return cut;
}

} // namespace

bool push_output(Block& block, std::string_view text) {
    if (block.truncated) return false;
    if (block.output.size() >= MAX_BLOCK_OUTPUT) {
        block.truncated = true;
        return false;
    }
    if (text.empty()) return false;
    const std::size_t room = MAX_BLOCK_OUTPUT - block.output.size();
    const std::size_t cut = text.size() <= room ? text.size() : cut_on_character(text, room);
    block.output.append(text.substr(0, cut));
    if (cut < text.size()) block.truncated = true;
    block.lines.reset();
    return true;
}

void finish_block(Block& block, std::int32_t exit_code, const platform::Clock& clock) {
    block.exit_code = exit_code;
    block.status = exit_code == 0 ? BlockStatus::Succeeded : BlockStatus::Failed;
    if (block.started) {
        const auto elapsed = clock.now() - *block.started;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        block.duration_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
        block.started.reset();
    }
    block.lines = ansi_lines(block.output);
}

} // namespace qov::shell

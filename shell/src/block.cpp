#include "shell/src/block.hpp"
#include "platform/src/text.hpp"

#include <algorithm>
#include <chrono>

namespace qov::shell {

namespace {

// The head keeps the start of the output; the newest output, once it grows
// past its most, gives way down to its least, so the bytes moved per
// compaction are paid for by at least as many bytes appended.
constexpr std::size_t kHeadBudget = MAX_BLOCK_OUTPUT / 4;
constexpr std::size_t kTailLeast = MAX_BLOCK_OUTPUT / 2;
constexpr std::size_t kTailMost = MAX_BLOCK_OUTPUT - kHeadBudget;
// How far a cut looks for a line boundary before it settles for a character one.
constexpr std::size_t kLineSearch = 4096;


// The end of the head: after the last line feed of its last few kilobytes,
// else the character boundary at or before the budget.
std::size_t head_cut(std::string_view output) {
    if (output.size() <= kHeadBudget) return output.size();
    std::string_view window = output.substr(kHeadBudget - kLineSearch, kLineSearch);
    if (std::size_t nl = window.rfind('\n'); nl != std::string_view::npos) return kHeadBudget - kLineSearch + nl + 1;
    return platform::utf8_head(output, kHeadBudget).size();
}

// How many bytes of the tail's start to drop, at least `least`: up to just
// after a line feed close by, else to the next character boundary.
std::size_t tail_cut(std::string_view tail, std::size_t least) {
    std::size_t nl = tail.substr(least, kLineSearch).find('\n');
    if (nl != std::string_view::npos) return least + nl + 1;
    std::size_t cut = least;
    while (cut < tail.size() && platform::is_utf8_continuation(tail[cut])) ++cut;
    return cut;
}

// Bytes [from, to) of the output give way to the marker line.
struct Cut {
    std::size_t from = 0, to = 0;
    std::string marker;
};

// Keeps the head and drops the oldest of the rest down to the tail's least,
// with the marker holding the new count.
Cut plan_cut(Block& block) {
    if (!block.truncated) {
        block.head_size = head_cut(block.output);
        block.tail_start = block.head_size;
    }
    const std::string_view tail = std::string_view(block.output).substr(block.tail_start);
    const std::size_t dropped = tail.size() > kTailLeast ? tail_cut(tail, tail.size() - kTailLeast) : 0;
    block.bytes_left_out += dropped;
    std::string marker = left_out_marker(block.bytes_left_out);
    if (block.head_size > 0 && block.output[block.head_size - 1] != '\n') marker.insert(0, 1, '\n');
    return Cut{.from = block.head_size, .to = block.tail_start + dropped, .marker = marker};
}

// Styles the output again from the end of its head, whose lines are kept.
void restyle_after_head(Block& block) {
    if (!block.head_styled) {
        LineStore head(block.styled.screen());
        head.feed(std::string_view(block.output).substr(0, block.head_size));
        block.head_styled = std::make_shared<const LineStore>(std::move(head));
    }
    block.styled = *block.head_styled;
}

} // namespace

std::string left_out_marker(std::uint64_t bytes) {
    return "\u2026 " + std::to_string(bytes) + " bytes of output left out \u2026\n";
}

bool push_output(Block& block, std::string_view text) {
    if (text.empty()) return false;
    ++block.revision;
    block.output_closed = false;
    block.output.append(text);
    bool is_over = block.truncated ? block.output.size() - block.tail_start > kTailMost
                                   : block.output.size() > MAX_BLOCK_OUTPUT;
    if (is_over) {
        const Cut cut = plan_cut(block);
        const std::size_t kept_after_cut = block.output.size() - cut.to;
        // The kept lines move with the text, in place: the output keeps its
        // buffer, so a flood past the cap allocates nothing more. Only a cut
        // the lines cannot follow (inside a line, a screen held) styles again.
        const std::string_view marker_line = std::string_view(cut.marker).substr(0, cut.marker.size() - 1);
        if (!block.styled.replace_lines(block.output, cut.from, cut.to, marker_line)) {
            block.output.replace(cut.from, cut.to - cut.from, cut.marker);
            restyle_after_head(block);
        }
        block.tail_start = block.output.size() - kept_after_cut;
        block.truncated = true;
    }
    block.styled.feed(block.output);
    return true;
}

void finish_block(Block& block, std::int32_t exit_code, const platform::Clock& clock,
                  std::optional<std::uint64_t> run_ms) {
    ++block.revision;
    block.exit_code = exit_code;
    block.status = exit_code == 0 ? BlockStatus::Succeeded : BlockStatus::Failed;
    if (block.started) {
        const auto elapsed = clock.now() - *block.started;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        block.duration_ms = run_ms ? *run_ms : ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
        block.started.reset();
    }
    if (!block.output_closed) close_output(block);
}

void close_output(Block& block) {
    block.output.shrink_to_fit();
    block.styled = LineStore(block.styled.screen());
    block.styled.feed(block.output);
    block.styled.close_screen();
    block.styled.shrink();
    block.head_styled.reset();
    block.output_closed = true;
}

StyledLines block_lines(const Block& block) { return block.styled.lines(block.output); }

std::string block_plain_text(const Block& block) {
    // Output set without push_output (a restored block) is styled here instead.
    if (block.styled.fed() != block.output.size()) return strip_ansi(block.output, block.styled.screen());
    return block.styled.plain_text(block.output);
}

std::size_t block_output_bytes(const Block& block) {
    constexpr std::size_t kShortString = 15;
    const std::size_t output = block.output.capacity() > kShortString ? block.output.capacity() + 1 : 0;
    return output + block.styled.heap_bytes();
}

} // namespace qov::shell

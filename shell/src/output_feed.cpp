#include "shell/src/output_feed.hpp"

#include <string>
#include <utility>

namespace qov::shell {

bool FeedStyler::add(std::string_view text) {
    const bool drew_screen = modes.draws_screen();
    std::string main;
    scan_screen_modes(modes, text, main);
    const bool switched = modes.draws_screen() != drew_screen;
    has_news = push_output(block, main) || switched || has_news;
    return switched;
}

void FeedStyler::publish(OutputFeed& feed) {
    if (!std::exchange(has_news, false)) return;
    Block copy;
    copy.output = block.output;
    copy.truncated = block.truncated;
    copy.head_size = block.head_size;
    copy.tail_start = block.tail_start;
    copy.bytes_left_out = block.bytes_left_out;
    copy.styled = block.styled;
    copy.head_styled = block.head_styled;
    std::optional<Block> untaken;  // freed outside the lock
    std::lock_guard lock(feed.mutex);
    untaken = std::exchange(feed.published, std::move(copy));
    feed.modes = modes;
}

bool take_feed(OutputFeed& feed, Block& block, ScreenModeScan& modes) {
    std::optional<Block> taken;
    {
        std::lock_guard lock(feed.mutex);
        if (!feed.published) return false;
        taken = std::exchange(feed.published, std::nullopt);
        modes = feed.modes;
    }
    ++block.revision;
    block.output = std::move(taken->output);
    block.truncated = taken->truncated;
    block.head_size = taken->head_size;
    block.tail_start = taken->tail_start;
    block.bytes_left_out = taken->bytes_left_out;
    block.styled = std::move(taken->styled);
    block.head_styled = std::move(taken->head_styled);
    return true;
}

} // namespace qov::shell

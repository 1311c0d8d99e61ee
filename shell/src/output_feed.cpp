#include "shell/src/output_feed.hpp"

#include <utility>

namespace qov::shell {

namespace {

// The output fields of `block` but the output itself.
Block fields_of(const Block& block) {
    Block copy;
    copy.truncated = block.truncated;
    copy.head_size = block.head_size;
    copy.tail_start = block.tail_start;
    copy.bytes_left_out = block.bytes_left_out;
    copy.styled = block.styled;
    copy.head_styled = block.head_styled;
    copy.output_closed = block.output_closed;
    return copy;
}

// A growing output at least this long reaches the holder whole, copied here
// into a string with room for what follows already touched: appended to in
// the holder's frame it grew there, and each growth faulted fresh pages in
// on the UI thread (tens of milliseconds a frame while nine panes flood on a
// virtual machine, where a fault is dear).
constexpr std::size_t kGrownByFeeder = 64 * 1024;

std::string copy_with_touched_room(const std::string& output) {
    std::string copy(output.size() * 2, '\0');
    copy.replace(0, output.size(), output);
    copy.resize(output.size());  // keeps the room
    return copy;
}

void hand_over(OutputFeed& feed, FeedUpdate update, const ScreenModeScan& modes) {
    std::optional<FeedUpdate> untaken;  // freed outside the lock
    std::lock_guard lock(feed.mutex);
    feed.modes = modes;
    if (feed.published && !update.replaces) {
        feed.published->bytes.append(update.bytes);
        untaken.emplace();
        untaken->fields = std::exchange(feed.published->fields, std::move(update.fields));
        return;
    }
    untaken = std::exchange(feed.published, std::move(update));
}

} // namespace

bool FeedStyler::add(std::string_view text) {
    const bool drew_screen = modes.draws_screen();
    bool added = false;
    scan_screen_modes(modes, text, [&](std::string_view part) { added = push_output(block, part) || added; });
    const bool switched = modes.draws_screen() != drew_screen;
    has_news = added || switched || has_news;
    return switched;
}

void FeedStyler::publish(OutputFeed& feed) {
    if (!std::exchange(has_news, false)) return;
    FeedUpdate update{.replaces = false, .bytes = {}, .fields = fields_of(block)};
    // Every cut past the cap leaves more bytes out, and rewrites the output.
    const bool cut = block.bytes_left_out != handed_left_out_ || block.output.size() < handed_size_;
    const bool outgrows = block.output.size() > handed_room_ && block.output.size() >= kGrownByFeeder;
    if (cut) {
        update.replaces = true;
        update.bytes = block.output;
        handed_room_ = update.bytes.capacity();
    } else if (outgrows) {
        update.replaces = true;
        update.bytes = copy_with_touched_room(block.output);
        handed_room_ = update.bytes.capacity();
    } else {
        update.bytes = block.output.substr(handed_size_);
    }
    handed_size_ = block.output.size();
    handed_left_out_ = block.bytes_left_out;
    hand_over(feed, std::move(update), modes);
}

void FeedStyler::close(OutputFeed& feed) {
    has_news = false;
    close_output(block);
    FeedUpdate update{.replaces = true, .bytes = std::move(block.output), .fields = {}};
    block.output.clear();
    update.fields = std::move(block);
    hand_over(feed, std::move(update), modes);
    block = Block{};
}

bool take_feed(OutputFeed& feed, Block& block, ScreenModeScan& modes) {
    std::optional<FeedUpdate> taken;
    {
        // The feeder runs below the window's priority: on a busy machine a
        // feeder put aside while it hands over held the frame 20 to 90 ms.
        // It wakes the holder once it has handed over, so that frame takes it.
        std::unique_lock lock(feed.mutex, std::try_to_lock);
        if (!lock.owns_lock() || !feed.published) return false;
        taken = std::exchange(feed.published, std::nullopt);
        modes = feed.modes;
    }
    ++block.revision;
    if (taken->replaces) block.output = std::move(taken->bytes);
    else block.output.append(taken->bytes);
    Block& fields = taken->fields;
    block.truncated = fields.truncated;
    block.head_size = fields.head_size;
    block.tail_start = fields.tail_start;
    block.bytes_left_out = fields.bytes_left_out;
    block.styled = std::move(fields.styled);
    block.head_styled = std::move(fields.head_styled);
    block.output_closed = fields.output_closed;
    return true;
}

} // namespace qov::shell

// shell/src/output_feed.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/src/block.hpp"
#include "shell/src/screen_modes.hpp"

namespace qov::shell {

// What one handover brings: the output's bytes added since the last one (or
// the whole output, once it was cut past the cap), and a copy of the other
// output fields, styled lines included.
struct FeedUpdate {
    bool replaces = false;  // `bytes` is the whole output rather than an addition
    std::string bytes;
    Block fields;  // the output fields but `output`
};

// A command's output styled into a block off the holder's thread. The
// session's feeder styles into a block of its own and now and then publishes
// what changed, which the holder takes into its block: neither waits on the
// other for longer than a small copy, and the holder's frame only draws what
// it took.
struct OutputFeed {
    std::mutex mutex;
    std::optional<FeedUpdate> published;  // until taken; a later one adds to it
    ScreenModeScan modes;                 // as of the last publication
};

// The feeder's side: the block it styles into and the modes it follows.
struct FeedStyler {
    Block block;
    ScreenModeScan modes;
    bool has_news = false;  // changed since the last publication

    // Styles what the command wrote to its main screen; true when that
    // switched between printing lines and drawing a screen of its own.
    bool add(std::string_view text);
    // Hands the holder what changed in the block, if anything did.
    void publish(OutputFeed& feed);
    // The output has ended: closes the block's output and hands it over
    // whole, so the holder's frame only swaps it in. Nothing is added after.
    void close(OutputFeed& feed);

private:
    // The output as the holder will have it once it takes what was handed.
    std::size_t handed_size_ = 0;
    std::uint64_t handed_left_out_ = 0;
    std::size_t handed_room_ = 0;  // the holder's output fits in this without growing
};

// Takes what was published into `block`, keeping the block's other fields,
// and the modes into `modes`; false when nothing new came, or when the
// feeder is handing over just now (it wakes the holder once it has).
bool take_feed(OutputFeed& feed, Block& block, ScreenModeScan& modes);

} // namespace qov::shell

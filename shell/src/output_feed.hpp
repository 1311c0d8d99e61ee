// shell/src/output_feed.hpp
#pragma once
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/src/block.hpp"
#include "shell/src/screen_modes.hpp"

namespace qov::shell {

// A command's output styled into a block off the holder's thread. The
// session's feeder styles into a block of its own and now and then publishes
// a copy, which the holder moves out: neither waits on the other for longer
// than a move, and the holder's frame only draws what it took.
struct OutputFeed {
    std::mutex mutex;
    std::optional<Block> published;  // the output fields only, until taken
    ScreenModeScan modes;            // as of the last publication
};

// The feeder's side: the block it styles into and the modes it follows.
struct FeedStyler {
    Block block;
    ScreenModeScan modes;
    bool has_news = false;  // changed since the last publication

    // Styles what the command wrote to its main screen; true when that
    // switched between printing lines and drawing a screen of its own.
    bool add(std::string_view text);
    // Hands the holder a copy of the block as it stands, if it changed.
    void publish(OutputFeed& feed);
};

// Moves the newest publication's output into `block`, keeping the block's
// other fields, and the modes into `modes`; false when nothing new came.
bool take_feed(OutputFeed& feed, Block& block, ScreenModeScan& modes);

} // namespace qov::shell

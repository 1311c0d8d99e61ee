// app/src/block_view/pieces.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/src/block_filter/filter.hpp"
#include "app/src/block_view/links.hpp"
#include "shell/src/ansi.hpp"

namespace qov::block_view {

// One run of an output line as drawn: a slice of one span, wholly inside one
// link or outside every link. The view takes the colours from the span.
struct OutputPiece {
    std::optional<std::size_t> link;  // index into the line's links
    std::string_view text;            // points into the line's span
    std::size_t span = 0;             // index into the line's spans
    bool highlighted = false;
    friend bool operator==(const OutputPiece&, const OutputPiece&) = default;
};

// The line cut at span, link and highlight boundaries, left to right. A
// linked piece is highlighted when any of its bytes is; a link across two
// colours gives two pieces of the same link. Range ends past the text are cut
// to it, and ends inside a character widen to the whole character. The
// pieces point into `line`, which must outlive them.
std::vector<OutputPiece> split_output_pieces(const shell::StyledLine& line, std::span<const DetectedLink> links,
                                             std::span<const block_filter::ByteRange> ranges);

} // namespace qov::block_view

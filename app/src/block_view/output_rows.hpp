// app/src/block_view/output_rows.hpp
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/block_filter/filter.hpp"
#include "shell/src/ansi.hpp"

namespace qov::block_view {

// A block's output as rows of a monospace view: lines are wrapped every
// `columns` cells, wide characters taking two as on a terminal, so a line's
// height is known without laying it out and a block of a million lines
// draws only the rows in view. Pure logic.

// Byte offsets at which the rows of `text` start; the first is 0, and an
// empty line is one row. Never cuts inside a character; a wide character
// that would straddle the row's end starts the next row.
std::vector<std::size_t> wrap_offsets(std::string_view text, std::size_t columns);
// The rows of line `i` of `lines`; an ASCII line's come from its size alone,
// so laying out a block's lines again costs little per line.
std::size_t wrapped_row_count(const shell::StyledLines& lines, std::size_t i, std::size_t columns);

// The lines a block shows (all of them, or those its filter keeps, with the
// ranges to highlight) and where each starts among the rows.
struct OutputRows {
    bool is_filtered = false;            // false: every line shows, none highlighted
    std::vector<block_filter::VisibleLine> filtered;   // the kept lines while filtered
    bool shows_no_matches = false;
    bool shows_truncated = false;
    std::vector<std::uint32_t> first_row;  // per shown line, then the total

    std::size_t line_count() const { return first_row.empty() ? 0 : first_row.size() - 1; }
    std::size_t row_count() const { return first_row.empty() ? 0 : first_row.back(); }
    // The output line that shown line `k` is, and what to highlight in it.
    std::size_t line_index(std::size_t k) const { return is_filtered ? filtered[k].index : k; }
    std::span<const block_filter::ByteRange> ranges(std::size_t k) const {
        return is_filtered ? std::span<const block_filter::ByteRange>(filtered[k].ranges) : std::span<const block_filter::ByteRange>();
    }
    // The shown line holding `row` (rows past the end map to the last line).
    std::size_t line_at_row(std::size_t row) const;
};
// Without a filter, or with an empty query, every line shows.
OutputRows layout_output_rows(const shell::StyledLines& lines, const block_filter::CompiledFilter* filter,
                              bool truncated, std::size_t columns);
// Lays out again, in unfiltered rows, the lines from `from` on, those before
// standing as they were: output that only grew costs what it added.
void relayout_output_rows_from(OutputRows& rows, const shell::StyledLines& lines, std::size_t from,
                               std::size_t columns);

// Selectable rows are numbered so that their order is the order on screen:
// the block's place in its pane, the line, then the wrapped row.
std::uint64_t output_row_key(std::uint64_t block_id, std::size_t line, std::size_t wrap_row);
struct OutputRowKey {
    std::uint64_t block_number = 0;  // the block id within its pane
    std::size_t line = 0, wrap_row = 0;
};
OutputRowKey decode_output_row(std::uint64_t key);

// A place in a block's output: byte `offset` of output line `line`.
struct OutputSpot {
    std::uint64_t block_number = 0;
    std::size_t line = 0, offset = 0;
    auto operator<=>(const OutputSpot&) const = default;
};

// The lines of one block that a selection may cover, in screen order.
struct SelectableBlock {
    std::uint64_t block_number = 0;
    shell::StyledLines lines;
    std::vector<std::size_t> shown;  // indices into `lines`
};

// The text between two spots (either order) as plain text: the shown lines
// it covers joined by line feeds; wrapped rows of one line are not split.
std::string selected_output_text(OutputSpot a, OutputSpot b, std::span<const SelectableBlock> blocks);

} // namespace qov::block_view

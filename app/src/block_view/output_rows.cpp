// app/src/block_view/output_rows.cpp
#include "app/src/block_view/output_rows.hpp"

#include <algorithm>

#include "app/src/pane/pane.hpp"
#include "platform/src/text.hpp"
#include "shell/src/grid.hpp"

namespace qov::block_view {
namespace {

// Maps a block's output lines to wrapped screen rows and back, and packs a row's position into one
// sortable integer. layout_output_rows counts the rows of each shown line and stores running
// totals in `first_row`, which line_at_row searches and relayout_output_rows_from extends from a
// given line. Keys hold the block number in the top bits, then 27 bits of line and 20 bits of
// wrapped row. Selected text is cut by byte offsets and does not depend on the wrapping.
constexpr unsigned kWrapBits = 20, kLineBits = 27;
constexpr std::uint64_t kWrapMask = (1ull << kWrapBits) - 1, kLineMask = (1ull << kLineBits) - 1;

} // namespace

// Fills each row greedily, counting cells rather than bytes. With 4 columns, "abc" followed by a
// two-cell character needs 3 + 2 = 5 cells, so the second row starts at byte 3. Zero columns count
// as one.
std::vector<std::size_t> wrap_offsets(std::string_view text, std::size_t columns) {
    columns = std::max<std::size_t>(columns, 1);
    std::vector<std::size_t> starts{0};
    std::size_t in_row = 0;
    const auto is_regional_indicator = [](char32_t ch) { return ch >= 0x1F1E6 && ch <= 0x1F1FF; };
    for (std::size_t at = 0; at < text.size();) {
        const char32_t ch = shell::code_point_at(text, at);
        std::size_t next = platform::next_utf8_char(text, at);
        auto width = static_cast<std::size_t>(shell::character_width(ch));
        // Two regional indicators are one flag, which a row break never splits.
        if (is_regional_indicator(ch) && next < text.size() && is_regional_indicator(shell::code_point_at(text, next))) {
            width += static_cast<std::size_t>(shell::character_width(shell::code_point_at(text, next)));
            next = platform::next_utf8_char(text, next);
        }
        // A wide character that does not fit starts the next row, as on a terminal.
        if (width > 0 && in_row > 0 && in_row + width > columns) {
            // The row must already hold something, so a character wider than the whole view stays
            // on its row instead of leaving an empty one before it. Zero-width characters never
            // start a row and stay with the text before them.
            starts.push_back(at);
            in_row = 0;
        }
        in_row += width;
        at = next;
    }
    return starts;
}

namespace {

std::size_t narrow_row_count(std::size_t size, std::size_t columns) {
    columns = std::max<std::size_t>(columns, 1);
    // Division rounded up: 81 cells in 80 columns give (81 + 79) / 80 = 2 rows. The outer max
    // gives an empty line its one row.
    return std::max<std::size_t>(1, (size + columns - 1) / columns);
}

} // namespace

std::size_t wrapped_row_count(const shell::StyledLines& lines, std::size_t i, std::size_t columns) {
    if (const std::optional<std::size_t> size = lines.narrow_size(i)) return narrow_row_count(*size, columns);
    return wrap_offsets(lines[i].text, columns).size();
}

std::size_t OutputRows::line_at_row(std::size_t row) const {
    if (first_row.size() < 2) return 0;
    const auto it = std::upper_bound(first_row.begin(), first_row.end() - 1, static_cast<std::uint32_t>(row));
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, it - first_row.begin() - 1));
}

OutputRows layout_output_rows(const shell::StyledLines& lines, const block_filter::CompiledFilter* filter,
                              bool truncated, std::size_t columns) {
    OutputRows rows;
    rows.shows_truncated = truncated;
    // Must be set, along with `filtered`, before the loop below, because line_index reads both.
    rows.is_filtered = filter != nullptr && !filter->filter().query.empty();
    if (rows.is_filtered) {
        block_filter::FilteredOutput shown = block_filter::filter_output_lines(lines, filter, truncated);
        rows.filtered = std::move(shown.lines);
        rows.shows_no_matches = shown.shows_no_matches;
    }
    const std::size_t count = rows.is_filtered ? rows.filtered.size() : lines.size();
    rows.first_row.reserve(count + 1);
    std::uint32_t row = 0;
    for (std::size_t k = 0; k < count; ++k) {
        rows.first_row.push_back(row);
        row += static_cast<std::uint32_t>(wrapped_row_count(lines, rows.line_index(k), columns));
    }
    // The closing total makes row_count and line_count work: lines of 1, 3 and 2 rows give {0, 1,
    // 4, 6}.
    rows.first_row.push_back(row);
    return rows;
}

void relayout_output_rows_from(OutputRows& rows, const shell::StyledLines& lines, std::size_t from,
                               std::size_t columns) {
    from = std::min({from, rows.line_count(), lines.size()});
    rows.first_row.resize(from + 1);
    std::uint32_t row = rows.first_row[from];
    for (std::size_t k = from; k < lines.size(); ++k) {
        row += static_cast<std::uint32_t>(wrapped_row_count(lines, k, columns));
        rows.first_row.push_back(row);
    }
}

std::uint64_t output_row_key(std::uint64_t block_id, std::size_t line, std::size_t wrap_row) {
    const std::uint64_t number = block_id % pane::kBlockIdsPerPane;
    return number << (kWrapBits + kLineBits) | (std::min<std::uint64_t>(line, kLineMask) << kWrapBits) |
           std::min<std::uint64_t>(wrap_row, kWrapMask);
}

OutputRowKey decode_output_row(std::uint64_t key) {
    return OutputRowKey{key >> (kWrapBits + kLineBits), static_cast<std::size_t>((key >> kWrapBits) & kLineMask),
                        static_cast<std::size_t>(key & kWrapMask)};
}

std::string selected_output_text(OutputSpot a, OutputSpot b, std::span<const SelectableBlock> blocks) {
    const OutputSpot from = std::min(a, b), to = std::max(a, b);
    std::string out;
    bool first = true;
    for (const SelectableBlock& block : blocks) {
        if (block.block_number < from.block_number || block.block_number > to.block_number) continue;
        for (const std::size_t index : block.shown) {
            const OutputSpot start{block.block_number, index, 0};
            // SIZE_MAX stands for the end of the line, so a line is skipped only if it lies wholly
            // before `from` or starts after `to`. A selection ending at offset 0 of a line still
            // includes that line, as an empty one.
            if (OutputSpot{block.block_number, index, SIZE_MAX} < from || to < start) continue;
            const shell::StyledLine line = block.lines[index];
            const std::string_view text = line.text;
            const std::size_t begin = start < from ? std::min(from.offset, text.size()) : 0;
            const std::size_t end =
                to.block_number == block.block_number && to.line == index ? std::min(to.offset, text.size()) : text.size();
            // A flag is used rather than testing `out`, so an empty first line still gets its line
            // feed.
            if (!first) out += '\n';
            first = false;
            if (begin < end) out.append(text.substr(begin, end - begin));
        }
    }
    return out;
}

} // namespace qov::block_view

// app/src/block_filter/filter.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/src/ansi.hpp"
#include "shell/src/block.hpp"

namespace re2 {
class RE2;
}

namespace qov::block_filter {

// A block's output filter: hides the lines that do not match its query and
// highlights the matches in those that do. Pure logic, any thread; the bar
// and the lines are drawn by the views from what these functions give.

inline constexpr std::string_view kNoMatchingLines = "No matching lines.";
inline constexpr std::string_view kOutputTruncatedNotice = "⚠ Output truncated (1 MB limit reached).";

struct BlockFilter {
    std::string query{};           // empty: every line matches
    bool regex = false;            // "Match using a regular expression"
    bool match_case = false;       // "Match case"
    bool focus_requested = false;  // the query field takes focus when next drawn
    friend bool operator==(const BlockFilter&, const BlockFilter&) = default;
};

// A pane's block filters, one per block whose filter is on.
using BlockFilters = std::map<std::uint64_t, BlockFilter>;

// Half-open byte range into one line's text; ends lie on character boundaries.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A filter ready for matching: the regular expression compiled once (RE2,
// linear time in the line's length whatever the pattern), or the query
// lower-cased once with the full Unicode mapping. Build one per frame and
// filter, and use it for both counting and drawing.
class CompiledFilter {
public:
    explicit CompiledFilter(BlockFilter filter);
    ~CompiledFilter();
    CompiledFilter(CompiledFilter&&) noexcept;
    CompiledFilter& operator=(CompiledFilter&&) noexcept;

    const BlockFilter& filter() const { return filter_; }
    // One line naming why a regular expression does not compile, such as
    // "Invalid regular expression: missing ]: [". Such a filter matches no line.
    const std::optional<std::string>& error() const { return error_; }

    bool matches(std::string_view text) const;
    // The matches, left to right, without overlaps; none when the line does
    // not match. An empty query highlights nothing.
    std::vector<ByteRange> highlight_ranges(std::string_view text) const;

private:
    BlockFilter filter_;
    std::unique_ptr<re2::RE2> pattern_;
    std::string lowered_query_;
    std::optional<std::string> error_;
};

// The block's output lines, kept styled by the block as output arrives.
shell::StyledLines block_output_lines(const shell::Block& block);

std::uint64_t count_matching_lines(const shell::StyledLines& lines, const CompiledFilter& filter);
std::uint64_t count_matching_lines(const shell::Block& block, const BlockFilter& filter);

// One output line to draw: its index into the block's lines and what to highlight.
struct VisibleLine {
    std::size_t index = 0;
    std::vector<ByteRange> ranges;
};

// What the block body draws under the card: the lines in order, then "No
// matching lines." when a filter hid every line, then the truncation notice.
struct FilteredOutput {
    std::vector<VisibleLine> lines;
    bool shows_no_matches = false;
    bool shows_truncated = false;
};

// Without a filter, or with an empty query, every line shows without ranges.
FilteredOutput filter_output_lines(const shell::StyledLines& lines, const CompiledFilter* filter,
                                   bool truncated);

} // namespace qov::block_filter

// app/src/pane/view/block_output.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/src/block_filter/filter.hpp"
#include "app/src/block_view/links.hpp"
#include "app/src/block_view/output_rows.hpp"
#include "app/src/markdown_view/markdown.hpp"
#include "shell/src/block.hpp"
#include "ui/src/ui.hpp"
#include "ui/src/virtual_list.hpp"

namespace qov::pane::view {

// What the card draws of a block's output, kept while the block and its
// filter stay the same: the rows its lines wrap into and the link metadata
// answers.
struct BlockOutputCache {
    std::uint64_t version = ~0ull;
    std::size_t columns = 0;
    std::uint64_t left_out = 0;  // the block's bytes left out: a change means it was cut
    std::optional<block_filter::BlockFilter> filter;
    block_view::OutputRows rows;
    block_view::LinkStatCache stats{block_view::StatLookup::OnWorker};
    std::uint64_t drawn_frame = 0;
    // The card as last drawn: its height, its output's rows and what showed
    // beside them. Output that grows by known rows, and nothing else, grows
    // the card by as many.
    struct DrawnCard {
        float height = 0;
        std::uint64_t shape = 0;  // what else sets the card's height
        std::size_t columns = 0, rows = 0;
        bool output_shown = false, no_matches = false, truncated = false;
    };
    std::optional<DrawnCard> drawn_card;
};

// What one pane's block list keeps across frames, in the adapter's memory
// under an id salted with the pane id.
struct BlockListMemory {
    ui::VirtualListState list;
    ui::TextSelection selection;
    std::unordered_map<std::uint64_t, BlockOutputCache> outputs;  // by block id
    markdown_view::MarkdownCache markdown;  // the agent blocks' answers
    bool press_taken = false;  // the last primary press went to a control or link
    bool field_focus_requested = false;  // a filter field asked for the keyboard this frame
    // The list's rows as the last frame had them, carried over while the
    // pane's blocks stand as they were around them (`rows_shape`): each
    // frame looks again only at the cards near the view, the newest, the
    // running one and a sweep through the rest, so a long history costs
    // what shows.
    std::vector<ui::ListRow> rows;
    std::uint64_t rows_shape = 0;
    std::size_t sweep = 0;
    std::size_t first_drawn = 0, end_drawn = 0;
};

// The theme colour of a span's colour word (not 0): the palette by theme,
// the 256 colours and direct colours as they are.
ImU32 output_colour(std::uint32_t word, bool light);

// The monospace metrics of output text this frame.
struct OutputMetrics {
    float size = 14;     // points; also the height of one row
    float advance = 8;   // of one character
    std::size_t columns = 1;
};
OutputMetrics output_metrics(ui::Frame& f, float body_width);

// Brings the cache up to date with the block, its filter and the width.
void refresh_output_cache(const shell::Block& block, const block_filter::BlockFilter* filter, std::size_t columns,
                          BlockOutputCache& cache);

// What drawing the output saw of the pointer.
struct OutputResult {
    bool link_hovered = false;
};

// Draws the block's shown rows that meet the clip rectangle, as selectable
// monospace text with its links, and leaves the cursor below all of them.
OutputResult draw_output_rows(ui::Frame& f, const shell::Block& block, BlockOutputCache& cache,
                              const OutputMetrics& metrics, ui::TextSelection& selection);

// The selection's text over the pane's blocks; empty when nothing is selected.
std::string selection_text(const ui::TextSelection& selection, const std::vector<shell::Block>& blocks,
                           std::unordered_map<std::uint64_t, BlockOutputCache>& caches, std::size_t columns);

} // namespace qov::pane::view

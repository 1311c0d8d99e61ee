// app/src/block_view/pieces.cpp
#include "app/src/block_view/pieces.hpp"
#include "platform/src/text.hpp"

#include <algorithm>

namespace qov::block_view {
namespace {

// Cuts a styled output line into pieces that each have one style span, at most one link and one
// highlight state. The ranges to highlight are first sorted, aligned to characters and merged;
// then split_output_pieces walks the spans left to right, ending each piece at the nearest
// boundary. Positions are byte offsets into the whole line, while piece text is taken from the
// span, so the spans' texts must together match the line's text.
bool is_continuation(std::string_view text, std::size_t at) {
    return at < text.size() && platform::is_utf8_continuation(text[at]);
}

// The ranges cut to the text and widened to character boundaries, merged
// where they now touch or overlap, empty ones dropped.
std::vector<block_filter::ByteRange> normalised_ranges(std::string_view text, std::span<const block_filter::ByteRange> ranges) {
    std::vector<block_filter::ByteRange> sorted(ranges.begin(), ranges.end());
    // The merge below compares only with the last range kept, so it needs them in order of start.
    std::sort(sorted.begin(), sorted.end(), [](const block_filter::ByteRange& a, const block_filter::ByteRange& b) { return a.start < b.start; });
    std::vector<block_filter::ByteRange> out;
    for (block_filter::ByteRange r : sorted) {
        r.end = std::min(r.end, text.size());
        // Uses the end already cut to the text, so a range lying past the text collapses to
        // nothing instead of running backwards.
        r.start = std::min(r.start, r.end);
        while (r.start > 0 && is_continuation(text, r.start)) --r.start;
        while (is_continuation(text, r.end)) ++r.end;
        if (r.start == r.end) continue;
        // Touching counts as overlapping: 2 to 5 and 5 to 8 become 2 to 8.
        if (!out.empty() && r.start <= out.back().end) {
            out.back().end = std::max(out.back().end, r.end);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

bool any_highlighted(std::span<const block_filter::ByteRange> ranges, std::size_t from, std::size_t to) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const block_filter::ByteRange& r) { return r.start < to && r.end > from; });
}

} // namespace

std::vector<OutputPiece> split_output_pieces(const shell::StyledLine& line, std::span<const DetectedLink> links,
                                             std::span<const block_filter::ByteRange> ranges) {
    const std::vector<block_filter::ByteRange> highlights = normalised_ranges(line.text, ranges);
    std::vector<OutputPiece> pieces;
    std::size_t offset = 0;  // of the current span in the line
    // Carried across spans and only moved forward, which relies on links being in order and not
    // overlapping. A link that crosses spans gives one piece per span, all with the same index.
    std::size_t next_link = 0;
    for (std::size_t s = 0; s < line.spans.size(); ++s) {
        const std::string_view span = line.spans[s].text;
        const std::size_t span_end = offset + span.size();
        std::size_t pos = offset;
        while (pos < span_end) {
            while (next_link < links.size() && links[next_link].end <= pos) ++next_link;
            const bool in_link = next_link < links.size() && links[next_link].start <= pos;
            std::size_t end = span_end;
            bool highlighted = false;
            if (in_link) {
                end = std::min(end, links[next_link].end);
                // A highlight does not cut a link: if it touches part of the link within this
                // span, that whole piece is highlighted.
                highlighted = any_highlighted(highlights, pos, end);
            } else {
                if (next_link < links.size()) end = std::min(end, links[next_link].start);
                const auto range = std::find_if(highlights.begin(), highlights.end(),
                                                [&](const block_filter::ByteRange& r) { return r.end > pos; });
                if (range != highlights.end()) {
                    highlighted = range->start <= pos;
                    // Inside a highlight the piece stops at its end, otherwise before the next one
                    // starts. For "see /tmp now" with a link at 4 to 8 and a highlight at 0 to 2,
                    // the pieces are "se", "e ", "/tmp" and " now".
                    end = std::min(end, highlighted ? range->end : range->start);
                }
            }
            pieces.push_back({in_link ? std::optional(next_link) : std::nullopt, span.substr(pos - offset, end - pos), s,
                              highlighted});
            // Each boundary chosen above lies beyond `pos`, so the loop advances every time and no
            // piece is empty.
            pos = end;
        }
        offset = span_end;
    }
    return pieces;
}

} // namespace qov::block_view

// tests/app/block_view/pieces_test.cpp
#include "app/src/block_view/pieces.hpp"

#include <gtest/gtest.h>

namespace qov::block_view {
namespace {

// Spans written as "text|text", pieces as "text" with "L<n>:" in front when
// linked, "*…*" around when highlighted and "@<span>" after, so a case reads
// as one line.
// Each "|" starts a span of another style (bold toggled).
shell::StyledText line_of(std::string_view spans) {
    // The bars are dropped from the text, so offsets in the cases count only what is left:
    // "src/|a.rs" is eight bytes long, and a link over all of it runs from 0 to 8.
    std::string raw;
    bool bold = false;
    for (char c : spans) {
        if (c != '|') {
            raw += c;
            continue;
        }
        // Switching bold on and off at each bar gives neighbouring spans different styles. With
        // equal styles there would be no boundary for the cases to test.
        bold = !bold;
        raw += bold ? "\x1b[1m" : "\x1b[22m";
    }
    return shell::ansi_lines(raw);
}

std::string shown(const std::vector<OutputPiece>& pieces) {
    std::string out;
    for (const OutputPiece& piece : pieces) {
        // One space separates the pieces, so a piece that is itself a space shows up as two in a
        // row: "L0:a/@0  @0 L1:b/@0".
        if (!out.empty()) out += ' ';
        std::string text = (piece.link ? "L" + std::to_string(*piece.link) + ":" : "") + std::string(piece.text);
        out += (piece.highlighted ? "*" + text + "*" : text) + "@" + std::to_string(piece.span);
    }
    return out;
}

// Cases check only where a link is cut and which index a piece carries, so the path and flags are
// the same for all of them.
DetectedLink link_at(std::size_t start, std::size_t end) { return {"/p", start, end, false, false}; }

// The link and range offsets are bytes in the text without its bars. They may run past its end,
// lie inside a character or come unsorted, as some cases do on purpose.
struct PieceCase {
    const char* name;
    std::string_view spans;
    std::vector<DetectedLink> links;
    std::vector<block_filter::ByteRange> ranges;
    std::string pieces;
};

TEST(OutputPieces, CutAtSpansLinksAndHighlights) {
    // In "aéb" the é takes bytes 1 and 2, so the range from 2 to 3 covers half of it and widens to
    // the whole character. The ranges 0 to 2 and 2 to 3 touch and become one piece, "abc". A
    // highlight reaching into "src/a.rs" marks all of that link, so a link is not split by
    // highlighting, only by a change of span.
    const PieceCase cases[] = {
        {"a plain line keeps its spans", "ab|cd", {}, {}, "ab@0 cd@1"},
        {"a link inside one span", "see src/a.rs.", {link_at(4, 12)}, {}, "see @0 L0:src/a.rs@0 .@0"},
        {"a link across two colours opens one path", "src/|a.rs", {link_at(0, 8)}, {}, "L0:src/@0 L0:a.rs@1"},
        {"a highlight splits plain text", "error here", {}, {{0, 5}}, "*error*@0  here@0"},
        {"half a link highlighted marks all of it", "x src/a.rs", {link_at(2, 10)}, {{0, 4}},
         "*x *@0 *L0:src/a.rs*@0"},
        {"ranges past the text are cut", "abc", {}, {{1, 99}}, "a@0 *bc*@0"},
        {"a range inside a character widens to it", "aéb", {}, {{2, 3}}, "a@0 *é*@0 b@0"},
        {"touching and unsorted ranges", "abcdef", {}, {{4, 5}, {0, 2}, {2, 3}}, "*abc*@0 d@0 *e*@0 f@0"},
        {"two links side by side", "a/ b/", {link_at(0, 2), link_at(3, 5)}, {}, "L0:a/@0  @0 L1:b/@0"},
        {"a link past the text is cut", "ab/", {link_at(1, 9)}, {}, "a@0 L0:b/@0"},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::StyledText line = line_of(c.spans);
        // Each case is a single line, so entry 0 is all there is to split.
        EXPECT_EQ(shown(split_output_pieces(line[0], c.links, c.ranges)), c.pieces);
    }
}

} // namespace
} // namespace qov::block_view

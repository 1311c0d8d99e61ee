// tests/shell/grid_fuzz.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/src/grid.hpp"

namespace {

// Aborts rather than using assert, so the checks also run in builds that define NDEBUG, and the
// fuzzer sees a failure as a crash.
void require(bool holds) {
    if (!holds) std::abort();
}

// "\xff\xfeR" followed by two bytes resizes the screen there; the bytes can
// never start UTF-8 so they stay rare in real streams.
constexpr std::string_view kResizeMarker = "\xff\xfeR";
// side() takes a byte modulo these limits, so the largest requested screen is 129 × 59, one below
// each limit.
constexpr std::uint16_t kMaxFuzzCols = 130;
constexpr std::uint16_t kMaxFuzzRows = 60;

// Results 0 and 1 are possible and are passed on, so the grid itself has to raise them to
// kMinScreenSide. Byte 200 with limit 130 gives 70.
std::uint16_t side(std::uint8_t byte, std::uint16_t limit) { return byte % limit; }

void require_invariants(const qov::shell::Grid& g) {
    require(g.cols >= qov::shell::kMinScreenSide && g.rows >= qov::shell::kMinScreenSide);
    require(g.cells.size() == static_cast<std::size_t>(g.cols) * g.rows);
    require(g.cursor_row < g.rows && g.cursor_col < g.cols);
    // Both margins are inclusive row indexes, and a region spans at least two rows.
    require(g.scroll_top < g.scroll_bottom && g.scroll_bottom < g.rows);
    require(g.tab_stops.size() == g.cols);
    if (g.saved_screen) {
        require(g.saved_screen->cells.size() == g.cells.size());
        require(g.saved_screen->cursor.row < g.rows && g.saved_screen->cursor.col < g.cols);
    }
    std::string text = qov::shell::screen_text(g);
    // Line feeds stand between rows, so the count starts at one for the first row.
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    require(lines <= g.rows);
}

// Feeds `stream` in two pieces, resizing at every marker.
qov::shell::Terminal run(std::string_view stream, std::size_t cut, std::uint16_t cols,
                         std::uint16_t rows) {
    auto shared = qov::shell::new_terminal(cols, rows);
    qov::shell::Terminal& term = shared->terminal;
    std::size_t fed = 0;
    auto feed_to = [&](std::size_t end) {
        while (fed < end) {
            // cut is an offset in the whole stream and splits a piece only when it lies strictly
            // inside it; with cut 0 nothing is split.
            std::size_t piece_end = cut > fed && cut < end ? cut : end;
            qov::shell::feed_terminal_locked(term, stream.substr(fed, piece_end - fed));
            require_invariants(term.grid);
            fed = piece_end;
        }
    };
    for (std::size_t at = stream.find(kResizeMarker); at != std::string_view::npos;
         at = stream.find(kResizeMarker, at + 1)) {
        // A marker without both of its size bytes is fed as ordinary output.
        if (at + kResizeMarker.size() + 2 > stream.size()) break;
        feed_to(at);
        std::size_t args = at + kResizeMarker.size();
        qov::shell::grid_resize(term.grid, side(static_cast<std::uint8_t>(stream[args]), kMaxFuzzCols),
                                side(static_cast<std::uint8_t>(stream[args + 1]), kMaxFuzzRows));
        require_invariants(term.grid);
        // Steps over the marker and its size bytes, which are not terminal output.
        fed = args + 2;
    }
    feed_to(stream.size());
    // term is a reference into shared, so a plain return would copy the terminal.
    return std::move(term);
}

} // namespace

// Any bytes, any resizes: no crash, the screen's invariants hold after every
// chunk, and where the stream is cut makes no difference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint16_t cols = side(data[0], kMaxFuzzCols);
    std::uint16_t rows = side(data[1], kMaxFuzzRows);
    std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    qov::shell::Terminal whole = run(stream, 0, cols, rows);
    qov::shell::Terminal halves = run(stream, stream.size() / 2, cols, rows);
    require(screen_text(whole.grid) == screen_text(halves.grid));
    require(whole.grid.cursor_row == halves.grid.cursor_row);
    require(whole.grid.cursor_col == halves.grid.cursor_col);
    return 0;
}

// app/src/pane/view/grid_paint.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/pane/interactive.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/cell_metrics.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The theme colour of a grid colour word; 0 gives `fallback`.
ImU32 grid_color(std::uint32_t word, ImU32 fallback, bool light);

// Bold text: brighter in the dark theme, darker in the light one.
ImU32 bold_colour(ImU32 colour, bool light);

struct CellColours {
    ImU32 fg = 0;
    std::optional<ImU32> bg;  // none: the pane's own background shows
};
// Colours of one cell: palette words, bold, and inverse (which swaps the
// two, the default colours included). On a reversed screen (DECSCNM) every
// cell is swapped once more, and the default background is then given
// explicitly, as the ground shows the default foreground.
CellColours cell_colours(const shell::Cell& cell, bool light, bool reverse_screen = false);

// A cell of a program's screen, 0-based.
struct GridSpot {
    std::uint16_t row = 0, col = 0;
    auto operator<=>(const GridSpot&) const = default;
};

// The cells from `from` to `to`, both included, in reading order.
struct GridRange {
    GridSpot from, to;
};

// Where a grid is painted: its area, a cell's width and a row's height.
struct GridPlace {
    ui::Rect area;
    float cell_width = 0;
    float line_height = 0;
};

// The cell under `at`, clamped into the `cols` × `rows` screen painted at `place`.
GridSpot grid_spot_at(const GridPlace& place, ImVec2 at, std::uint16_t cols, std::uint16_t rows);

// The text of the cells in `range`: each row's trailing blanks dropped,
// rows joined by line feeds except where a row runs on into the next.
std::string grid_range_text(const shell::Grid& grid, GridRange range);

// One stretch of cells painted together: ASCII cells of equal attributes
// share a run; any other character is a run of its own, over the one or
// two columns it takes.
struct PaintRun {
    std::uint16_t row = 0, col = 0, cells = 0;
    std::string text;  // UTF-8
    CellColours colours;
    bool underline = false;
};

// Calls `paint(run)` for every run of the first `max_rows` rows, skipping
// blank cells with the default background. The grid's lock is the caller's.
template <class Paint>
void for_each_paint_run(const shell::Grid& grid, std::size_t max_rows, bool light, Paint&& paint);

// How one cell's text is painted: `base` at the cell, then each of `marks`
// on its own over the same cells (a font places a combining mark after
// its letter, not on it). A flag's two regional indicators, which no face
// here draws as one picture, become their two country letters in a frame.
struct CellGlyphs {
    std::string base;
    std::vector<std::string> marks;
    bool is_flag = false;
};
CellGlyphs cell_glyphs(std::string_view text);

// True once any cell holds a character other than a space or a background.
bool grid_has_content(const shell::Grid& grid);

// Paints the grid into `rect` (inner margins 6 and 4 points), with the
// cursor when focused and the selected cells shaded; holds the terminal's
// lock while painting.
void paint_terminal_grid(ui::Frame& f, ImDrawList& d, shell::SharedTerminal& terminal, const ui::Rect& rect,
                         const ui::CellMetrics& cell, float line_height, bool focused,
                         std::optional<GridRange> selection = std::nullopt);

// "Starting " and the program's name and "…", shown until it draws.
std::string banner_text(const pane::InteractiveKind& kind);
void harness_banner(ui::Frame& f, ImDrawList& d, const ui::Rect& rect, const pane::InteractiveKind& kind,
                    double time);

// ---- implementation of the template

namespace detail {
bool is_blank(const shell::Cell& cell);
bool same_attributes(const shell::Cell& a, const shell::Cell& b);
} // namespace detail

template <class Paint>
void for_each_paint_run(const shell::Grid& grid, std::size_t max_rows, bool light, Paint&& paint) {
    PaintRun run;
    const std::size_t rows = std::min<std::size_t>(grid.rows, max_rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const shell::Cell* row = grid.cells.data() + r * grid.cols;
        std::size_t c = 0;
        while (c < grid.cols) {
            const shell::Cell& first = row[c];
            if (detail::is_blank(first) || first.ch == shell::kWideContinuation) {
                ++c;
                continue;
            }
            run.row = static_cast<std::uint16_t>(r);
            run.col = static_cast<std::uint16_t>(c);
            run.text.clear();
            run.colours = cell_colours(first, light, grid.reverse_screen);
            run.underline = first.underline;
            if (first.ch < 0x80) {
                std::size_t end = c;
                while (end < grid.cols && row[end].ch < 0x80 && row[end].ch != shell::kWideContinuation &&
                       detail::same_attributes(row[end], first)) {
                    run.text.push_back(static_cast<char>(row[end].ch));
                    ++end;
                }
                // Blanks after the text cost nothing when left out.
                while (end > c + 1 && detail::is_blank(row[end - 1])) {
                    --end;
                    run.text.pop_back();
                }
                run.cells = static_cast<std::uint16_t>(end - c);
            } else {
                shell::append_cell_text(grid, first, run.text);
                run.cells = static_cast<std::uint16_t>(std::min<std::size_t>(shell::cell_width(grid, first),
                                                                             grid.cols - c));
            }
            paint(static_cast<const PaintRun&>(run));
            c += run.cells;
        }
    }
}

} // namespace qov::pane::view

// shell/src/grid.cpp
#include "shell/src/grid.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

#include <utf8proc.h>

#include "platform/src/text.hpp"
#include "platform/src/version.hpp"
#include "shell/src/sgr.hpp"

namespace qov::shell {
namespace {

// A private marker or intermediate the grid does not know makes a sequence
// do nothing: programs send CSI > 4 ; 2 m, CSI ? u, CSI ? 1 $ p, which must
// not be read as SGR bold or cursor restore.
constexpr char kDecPrivate = '?';
constexpr std::uint16_t kMaxCursorStyle = 6;  // DECSCUSR: 0 default, 1-6 block, underline, bar, blinking or not
// DECSCUSR 0 is the terminal's own cursor, a steady block here.
constexpr std::uint8_t kSteadyBlock = 2;

static_assert(std::is_trivially_copyable_v<Cell>);
static_assert(sizeof(Cell) == 16, "screens and scrolled rows hold many cells");

// Foreground << 24 | background, each 0xRRGGBB: the dark theme's until told.
std::atomic<std::uint64_t> answered_colours{std::uint64_t{0xE1E1E1} << 24 | 0x0C0C0C};

// A constant rather than a fresh cell: a cell built field by field and then
// copied whole stalls the copy, once per line feed in a scrolling flood.
constexpr Cell kDefaultBlank{};
const Cell& default_blank() { return kDefaultBlank; }
Cell erase_blank(const Grid& g) {
    Cell blank;
    blank.bg = g.pen.bg;
    return blank;
}

int looked_up_width(char32_t ch) {
    int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(ch));
    // Unassigned characters still take a cell, as a newer table may know them.
    if (width == 0 && utf8proc_category(static_cast<utf8proc_int32_t>(ch)) == UTF8PROC_CATEGORY_CN) return 1;
    return std::clamp(width, 0, 2);
}

// Widths of the first two planes as they are asked for (width + 1; 0 not
// yet known): the lookup costs more than drawing the cell. Any thread.
constexpr char32_t kRememberedWidths = 0x20000;
std::array<std::atomic<std::uint8_t>, kRememberedWidths> remembered_widths;

int remember_width(std::atomic<std::uint8_t>& known, char32_t ch) {
    const int width = looked_up_width(ch);
    known.store(static_cast<std::uint8_t>(width + 1), std::memory_order_relaxed);
    return width;
}

// character_width, small enough to inline where the emulator prints.
inline int width_of(char32_t ch) {
    if (ch < 0x300) return 1;  // Latin text has no joiners or wide characters
    if (ch >= kRememberedWidths) return looked_up_width(ch);
    std::atomic<std::uint8_t>& known = remembered_widths[ch];
    if (const std::uint8_t remembered = known.load(std::memory_order_relaxed)) return remembered - 1;
    return remember_width(known, ch);
}

std::size_t at(const Grid& g, std::size_t row, std::size_t col) { return row * g.cols + col; }

bool is_regional_indicator(std::uint32_t ch) { return ch >= 0x1F1E6 && ch <= 0x1F1FF; }

// Two regional indicators make one flag, two columns wide, though each
// alone takes one.
bool is_flag(const std::u32string& cluster) {
    return cluster.size() >= 2 && is_regional_indicator(cluster[0]) && is_regional_indicator(cluster[1]);
}

// Columns a cell's character or cluster covers.
int value_width(const Grid& g, std::uint32_t ch) {
    if (ch < kClusterBase) return width_of(ch);
    const std::u32string& cluster = g.clusters[ch - kClusterBase];
    return is_flag(cluster) ? 2 : width_of(cluster.front());
}

bool is_wide_lead(const Grid& g, const Cell& cell) {
    return cell.ch != kWideContinuation && cell.ch >= 0x1100 && value_width(g, cell.ch) == 2;
}

// Writing over columns [from, to) of a row splits any wide character that
// straddles either edge; like other terminals, its other half becomes a
// blank that keeps its colours.
void clear_wide_overlap(const Grid& g, Cell* row, std::size_t from, std::size_t to) {
    if (from < g.cols && row[from].ch == kWideContinuation && from > 0) row[from - 1].ch = ' ';
    if (to < g.cols && row[to].ch == kWideContinuation) row[to].ch = ' ';
}

// After cells moved within a row: a right half that lost its character, or
// a wide character cut off at the row's end, becomes a blank.
void repair_row_edges(const Grid& g, Cell* row, std::size_t col) {
    if (col < g.cols && row[col].ch == kWideContinuation && (col == 0 || !is_wide_lead(g, row[col - 1])))
        row[col].ch = ' ';
    if (is_wide_lead(g, row[g.cols - 1])) row[g.cols - 1].ch = ' ';
}

void default_tab_stops(Grid& g, std::size_t from_col) {
    g.tab_stops.resize(g.cols);
    std::fill(g.tab_stops.begin() + static_cast<std::ptrdiff_t>(from_col), g.tab_stops.end(), std::uint8_t{0});
    std::size_t first_stop = std::max<std::size_t>((from_col + kTabWidth - 1) / kTabWidth, 1) * kTabWidth;
    for (std::size_t c = first_stop; c < g.cols; c += kTabWidth) g.tab_stops[c] = 1;
}

void reset_layout(Grid& g) {
    RowLayout& layout = g.layout;
    layout.order.resize(g.rows);
    std::iota(layout.order.begin(), layout.order.end(), std::uint16_t{0});
    layout.fills.assign(g.rows, std::nullopt);
    layout.is_moved = false;
    layout.is_filled = false;
}

// The cells of one screen row, with its pending fill written out first.
Cell* row_cells(Grid& g, std::size_t row) {
    std::size_t physical = g.layout.order[row];
    Cell* cells = g.cells.data() + physical * g.cols;
    if (std::optional<Cell>& fill = g.layout.fills[physical]) {
        std::fill_n(cells, g.cols, *fill);
        fill.reset();
    }
    return cells;
}

void fill_row(Grid& g, std::size_t row, const Cell& cell) {
    g.layout.fills[g.layout.order[row]] = cell;
    g.layout.is_filled = true;
}

// Screen rows [first, last).
void fill_rows(Grid& g, std::size_t first, std::size_t last, const Cell& cell) {
    if (first == 0 && last == g.rows) {  // the whole screen: nothing moved matters any more
        reset_layout(g);
        g.layout.fills.assign(g.rows, cell);
        g.layout.is_filled = true;
        return;
    }
    for (std::size_t r = first; r < last; ++r) fill_row(g, r, cell);
}

// Columns [from, to) of one row.
void fill_in_row(Grid& g, std::size_t row, std::size_t from, std::size_t to, const Cell& cell) {
    if (from >= to) return;
    if (from == 0 && to == g.cols) {
        fill_row(g, row, cell);
        return;
    }
    const std::optional<Cell>& pending = g.layout.fills[g.layout.order[row]];
    if (pending && *pending == cell) return;
    Cell* cells = row_cells(g, row);
    clear_wide_overlap(g, cells, from, to);
    std::fill(cells + from, cells + to, cell);
}

// Writes the rows out in screen order, with their fills.
void settle_layout(Grid& g) {
    RowLayout& layout = g.layout;
    if (!layout.is_moved && !layout.is_filled) return;
    if (!layout.is_moved) {
        for (std::size_t r = 0; r < g.rows; ++r) row_cells(g, r);
    } else {
        layout.spare.resize(g.cells.size());
        for (std::size_t r = 0; r < g.rows; ++r) {
            std::copy_n(row_cells(g, r), g.cols, layout.spare.data() + at(g, r, 0));
        }
        std::swap(g.cells, layout.spare);
    }
    reset_layout(g);
}

// Rows [top, bottom] move up by n; the n rows at the bottom become blank.
void scroll_rows_up(Grid& g, std::size_t top, std::size_t bottom, std::size_t n) {
    std::size_t k = std::min(n, bottom - top + 1);
    if (k == 0) return;
    if (g.is_block_tail && top == 0)
        for (std::size_t r = 0; r < k; ++r) g.scrolled_off.insert(g.scrolled_off.end(), row_cells(g, r), row_cells(g, r) + g.cols);
    if (g.saved_screen && top == 0 && bottom + 1u == g.rows) {
        g.alternate_scrolled_row.clear();
        if (k == 1) g.alternate_scrolled_row.assign(row_cells(g, 0), row_cells(g, 0) + g.cols);
    }
    auto order = g.layout.order.begin();
    std::rotate(order + static_cast<std::ptrdiff_t>(top), order + static_cast<std::ptrdiff_t>(top + k),
                order + static_cast<std::ptrdiff_t>(bottom + 1));
    g.layout.is_moved = true;
    fill_rows(g, bottom + 1 - k, bottom + 1, default_blank());
}

void scroll_rows_down(Grid& g, std::size_t top, std::size_t bottom, std::size_t n) {
    std::size_t k = std::min(n, bottom - top + 1);
    if (k == 0) return;
    auto order = g.layout.order.begin();
    std::rotate(order + static_cast<std::ptrdiff_t>(top), order + static_cast<std::ptrdiff_t>(bottom + 1 - k),
                order + static_cast<std::ptrdiff_t>(bottom + 1));
    g.layout.is_moved = true;
    fill_rows(g, top, top + k, default_blank());
}

void grid_scroll_up(Grid& g, std::size_t n) {
    scroll_rows_up(g, g.scroll_top, g.scroll_bottom, std::max<std::size_t>(n, 1));
}
void grid_scroll_down(Grid& g, std::size_t n) { scroll_rows_down(g, g.scroll_top, g.scroll_bottom, n); }

void line_feed(Grid& g) {
    if (g.cursor_row == g.scroll_bottom) grid_scroll_up(g, 1);
    else if (g.cursor_row + 1 < g.rows) ++g.cursor_row;
}

void reverse_index(Grid& g) {
    if (g.cursor_row == g.scroll_top) grid_scroll_down(g, 1);
    else if (g.cursor_row > 0) --g.cursor_row;
}

// DEC special graphics for 0x5F..0x7E (blank, diamond, checkerboard, control
// pictures, degree, plus-minus, corners, lines, tees, comparison signs, pi,
// not-equal, pound, centred dot).
constexpr char32_t kDecGraphics[] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

char32_t map_charset(const Grid& g, char32_t ch) {
    switch (g.charsets[g.active_charset]) {
    case Charset::DecSpecialGraphics: return ch >= 0x5F && ch <= 0x7E ? kDecGraphics[ch - 0x5F] : ch;
    case Charset::British: return ch == '#' ? U'\u00A3' : ch;
    case Charset::Ascii: break;
    }
    return ch;
}

// The cursor's row runs on into the next one.
void wrap_to_next_row(Grid& g) {
    row_cells(g, g.cursor_row)[g.cols - 1].wraps = true;
    g.cursor_col = 0;
    line_feed(g);
}

void wrap_if_pending(Grid& g) {
    if (!g.wrap_pending) return;
    g.wrap_pending = false;
    wrap_to_next_row(g);
}

// Cells from the cursor to the row's end move right by n (insert mode, ICH);
// n is at most the rest of the row, so nothing leaves the row.
void insert_blanks(Grid& g, std::size_t n, const Cell& blank) {
    std::size_t rest = g.cols - g.cursor_col;
    n = std::min(n, rest);
    Cell* row = row_cells(g, g.cursor_row);
    clear_wide_overlap(g, row, g.cursor_col, g.cursor_col);
    Cell* first = row + g.cursor_col;
    Cell* last = row + g.cols;
    std::move_backward(first, last - n, last);
    std::fill(first, first + n, blank);
    repair_row_edges(g, row, g.cols);
}

void advance_after_print(Grid& g) {
    if (g.cursor_col + 1 < g.cols) ++g.cursor_col;
    else g.wrap_pending = g.autowrap;
}

// A combining mark ends up far above the few clusters a screen can show
// when a program streams accents; compacting keeps the table bounded.
constexpr std::size_t kMinClusterRoom = 1024;
constexpr std::size_t kMaxClusterChars = 16;  // marks past this are dropped

void compact_clusters(Grid& g) {
    std::vector<std::uint32_t> remap(g.clusters.size(), 0);
    std::vector<std::u32string> kept;
    auto visit = [&](std::uint32_t& ch) {
        if (ch < kClusterBase) return;
        std::uint32_t& to = remap[ch - kClusterBase];
        if (to == 0) {
            kept.push_back(std::move(g.clusters[ch - kClusterBase]));
            to = kClusterBase + static_cast<std::uint32_t>(kept.size() - 1);
        }
        ch = to;
    };
    for (Cell& cell : g.cells) visit(cell.ch);
    for (Cell& cell : g.scrolled_off) visit(cell.ch);
    for (std::optional<Cell>& fill : g.layout.fills)
        if (fill) visit(fill->ch);
    if (g.saved_screen)
        for (Cell& cell : g.saved_screen->cells) visit(cell.ch);
    visit(g.last_printed);
    g.clusters = std::move(kept);
    g.recent_joins = {};
    g.cluster_ids.clear();
    for (std::size_t i = 0; i < g.clusters.size(); ++i)
        g.cluster_ids.emplace(g.clusters[i], kClusterBase + static_cast<std::uint32_t>(i));
}

std::uint32_t looked_up_cluster(Grid& g, std::uint32_t ch, char32_t mark) {
    std::u32string text = ch >= kClusterBase ? g.clusters[ch - kClusterBase] : std::u32string(1, char32_t(ch));
    if (text.size() >= kMaxClusterChars) return ch;
    text.push_back(mark);
    auto [known, is_new] = g.cluster_ids.try_emplace(text, kClusterBase + static_cast<std::uint32_t>(g.clusters.size()));
    if (is_new) g.clusters.push_back(std::move(text));
    return known->second;
}

std::uint32_t joined_cluster(Grid& g, std::uint32_t ch, char32_t mark) {
    RecentJoin& recent = g.recent_joins[(ch * 31u + static_cast<std::uint32_t>(mark)) % kRecentJoins];
    if (recent.cluster != 0 && recent.ch == ch && recent.mark == mark) return recent.cluster;
    recent = {ch, mark, looked_up_cluster(g, ch, mark)};
    return recent.cluster;
}

// A zero-width character joins the character before the cursor; with
// nothing before it on the row it is dropped.
void join_previous(Grid& g, char32_t mark) {
    if (g.cursor_col == 0 && !g.wrap_pending) return;
    if (g.clusters.size() >= std::max(kMinClusterRoom, 2 * g.cells.size())) compact_clusters(g);
    std::size_t col = g.wrap_pending ? g.cursor_col : g.cursor_col - 1u;
    Cell* row = row_cells(g, g.cursor_row);
    if (row[col].ch == kWideContinuation && col > 0) --col;
    Cell& cell = row[col];
    if (cell.ch == kWideContinuation) return;
    cell.ch = joined_cluster(g, cell.ch, mark);
    g.last_printed = cell.ch;
}

// The pen's cell with another character. Copying `pen` and then setting
// the character keeps each cell two plain stores: building a cell field by
// field and copying it out at once stalls on every character.
void write_cell(Cell* cell, Cell pen, std::uint32_t value) {
    *cell = pen;
    cell->ch = value;
}

// `value` is a character (or cluster) already mapped, `width` 1 or 2;
// `pen` is the grid's pen.
void put_char(Grid& g, std::uint32_t value, int width, Cell pen) {
    wrap_if_pending(g);
    if (width == 2 && g.cursor_col + 1u >= g.cols) {
        // No room for both halves: the last column stays blank and the
        // character starts the next row (or, without autowrap, the last two
        // columns).
        if (g.autowrap) {
            Cell* row = row_cells(g, g.cursor_row);
            clear_wide_overlap(g, row, g.cursor_col, g.cursor_col + 1u);
            row[g.cursor_col] = erase_blank(g);
            wrap_to_next_row(g);
        } else {
            g.cursor_col = static_cast<std::uint16_t>(g.cols - 2);
        }
    }
    if (g.insert_mode) insert_blanks(g, static_cast<std::size_t>(width), default_blank());
    Cell* row = row_cells(g, g.cursor_row);
    clear_wide_overlap(g, row, g.cursor_col, g.cursor_col + static_cast<std::size_t>(width));
    write_cell(row + g.cursor_col, pen, value);
    if (width == 2) {
        write_cell(row + g.cursor_col + 1u, pen, kWideContinuation);
        ++g.cursor_col;
    }
    g.last_printed = value;
    advance_after_print(g);
}

// The cell a character printed now follows: before the cursor, or under it
// while a wrap is pending; none at a row's start.
std::optional<std::size_t> previous_col(const Grid& g) {
    if (g.wrap_pending) return g.cursor_col;
    if (g.cursor_col == 0) return std::nullopt;
    return g.cursor_col - 1u;
}

// A regional indicator after a lone one makes the pair one flag over two
// columns, moved to the next row when the first stood in the last column.
void print_regional_indicator(Grid& g, char32_t ch, Cell pen) {
    const std::optional<std::size_t> col = previous_col(g);
    Cell* row = row_cells(g, g.cursor_row);
    if (!col || !is_regional_indicator(row[*col].ch)) {
        put_char(g, static_cast<std::uint32_t>(ch), 1, pen);
        return;
    }
    Cell first = row[*col];
    if (g.clusters.size() >= std::max(kMinClusterRoom, 2 * g.cells.size())) compact_clusters(g);
    const std::uint32_t flag = joined_cluster(g, first.ch, ch);
    if (*col + 1u < g.cols) {
        clear_wide_overlap(g, row, *col + 1u, *col + 2u);
        row[*col].ch = flag;
        write_cell(row + *col + 1u, first, kWideContinuation);
        g.cursor_col = static_cast<std::uint16_t>(*col + 1u);
        g.last_printed = flag;
        advance_after_print(g);
        return;
    }
    row[*col] = erase_blank(g);
    put_char(g, flag, 2, first);
}

// `pen` is the grid's pen, copied once for a run.
void print_char(Grid& g, char32_t ch, Cell pen) {
    ch = map_charset(g, ch);
    int width = width_of(ch);
    if (width == 0) join_previous(g, ch);
    else if (is_regional_indicator(ch)) print_regional_indicator(g, ch, pen);
    else put_char(g, static_cast<std::uint32_t>(ch), width, pen);
}

// Characters of width 1 and 2 from the cursor for as long as they fit on
// its row, as put_char would leave them one by one; the first one fits.
// Returns how many it took.
std::size_t print_in_row(Grid& g, std::u32string_view run, Cell pen) {
    Cell* row = row_cells(g, g.cursor_row);
    std::size_t col = g.cursor_col;
    if (col > 0 && row[col].ch == kWideContinuation) row[col - 1].ch = ' ';  // as clear_wide_overlap
    std::size_t taken = 0;
    for (; taken < run.size(); ++taken) {
        const auto value = static_cast<std::uint32_t>(run[taken]);
        const int width = width_of(run[taken]);
        if (width == 0 || col + static_cast<std::size_t>(width) > g.cols || is_regional_indicator(value)) break;
        write_cell(row + col, pen, value);
        if (width == 2) write_cell(row + col + 1, pen, kWideContinuation);
        col += static_cast<std::size_t>(width);
    }
    if (col < g.cols && row[col].ch == kWideContinuation) row[col].ch = ' ';
    g.last_printed = static_cast<std::uint32_t>(run[taken - 1]);
    g.cursor_col = static_cast<std::uint16_t>(col - 1);
    advance_after_print(g);
    return taken;
}

bool prints_plainly(const Grid& g) {
    return !g.insert_mode && g.autowrap && g.charsets[g.active_charset] == Charset::Ascii;
}

// Text other than plain ASCII, with the pen copied once for the run.
void print_text(Grid& g, std::u32string_view run) {
    const Cell pen = g.pen;
    if (!prints_plainly(g)) {
        for (char32_t ch : run) print_char(g, ch, pen);
        return;
    }
    while (!run.empty()) {
        const int width = width_of(run.front());
        if (width == 0) {
            join_previous(g, run.front());
            run.remove_prefix(1);
        } else if (is_regional_indicator(run.front())) {
            print_regional_indicator(g, run.front(), pen);
            run.remove_prefix(1);
        } else if (g.wrap_pending || g.cursor_col + static_cast<std::size_t>(width) > g.cols) {
            put_char(g, static_cast<std::uint32_t>(run.front()), width, pen);
            run.remove_prefix(1);
        } else {
            run.remove_prefix(print_in_row(g, run, pen));
        }
    }
}

// The common case: plain ASCII with autowrap, no charset mapping and no
// insert mode, written a row's worth at a time.
void print_run(Grid& g, std::string_view run) {
    const Cell pen = g.pen;
    if (!prints_plainly(g)) {
        for (char c : run) print_char(g, static_cast<unsigned char>(c), pen);
        return;
    }
    while (!run.empty()) {
        wrap_if_pending(g);
        std::size_t n = std::min<std::size_t>(run.size(), g.cols - g.cursor_col);
        Cell* row = row_cells(g, g.cursor_row);
        clear_wide_overlap(g, row, g.cursor_col, g.cursor_col + n);
        Cell* out = row + g.cursor_col;
        std::fill_n(out, n, pen);  // then only the characters: see write_cell
        for (std::size_t i = 0; i < n; ++i) out[i].ch = static_cast<unsigned char>(run[i]);
        g.last_printed = static_cast<unsigned char>(run[n - 1]);
        g.cursor_col = static_cast<std::uint16_t>(g.cursor_col + n - 1);
        advance_after_print(g);
        run.remove_prefix(n);
    }
}

// To the next stop before the last column, else to the last column.
void tab_forward(Grid& g, std::size_t n) {
    while (n-- > 0 && g.cursor_col + 1 < g.cols) {
        const std::uint8_t* stops = g.tab_stops.data();
        const std::size_t from = g.cursor_col + 1u;
        const void* next = std::memchr(stops + from, 1, g.cols - 1u - from);
        g.cursor_col = static_cast<std::uint16_t>(next != nullptr ? static_cast<const std::uint8_t*>(next) - stops
                                                                  : g.cols - 1);
    }
}

void tab_backward(Grid& g, std::size_t n) {
    while (n-- > 0 && g.cursor_col > 0) {
        do --g.cursor_col; while (g.cursor_col > 0 && !g.tab_stops[g.cursor_col]);
    }
}

void execute(Grid& g, std::uint8_t byte) {
    switch (byte) {
    case 0x08:
        g.wrap_pending = false;
        if (g.cursor_col > 0) --g.cursor_col;
        break;
    case 0x09: tab_forward(g, 1); break;
    case 0x0A: case 0x0B: case 0x0C:
        g.wrap_pending = false;
        if (g.new_line_mode) g.cursor_col = 0;
        line_feed(g);
        break;
    case 0x0D:
        g.wrap_pending = false;
        g.cursor_col = 0;
        break;
    case 0x0E: g.active_charset = 1; break;  // SO
    case 0x0F: g.active_charset = 0; break;  // SI
    default: break;
    }
}

std::uint16_t clamp_to(std::size_t value, std::size_t limit) {
    return static_cast<std::uint16_t>(std::min(value, limit));
}

// CUU stops at the top margin from at or below it, CUD at the bottom margin
// from at or above it, as on a VT100: a program's moves inside its region
// never reach its header or status rows.
void move_rows(Grid& g, long delta) {
    const long top = g.cursor_row >= g.scroll_top ? g.scroll_top : 0;
    const long bottom = g.cursor_row <= g.scroll_bottom ? g.scroll_bottom : g.rows - 1;
    long row = std::clamp<long>(static_cast<long>(g.cursor_row) + delta, top, bottom);
    g.cursor_row = static_cast<std::uint16_t>(row);
}

void move_cols(Grid& g, long delta) {
    long col = std::clamp<long>(static_cast<long>(g.cursor_col) + delta, 0, g.cols - 1);
    g.cursor_col = static_cast<std::uint16_t>(col);
}

// CUP / VPA rows count from the scroll region's top in origin mode.
std::uint16_t addressed_row(const Grid& g, std::size_t one_based) {
    std::size_t row = std::max<std::size_t>(one_based, 1) - 1;
    if (g.origin_mode) return clamp_to(g.scroll_top + row, g.scroll_bottom);
    return clamp_to(row, g.rows - 1u);
}

void erase_display(Grid& g, std::uint16_t mode) {
    const Cell blank = erase_blank(g);
    switch (mode) {
    case 0:
        fill_in_row(g, g.cursor_row, g.cursor_col, g.cols, blank);
        fill_rows(g, g.cursor_row + 1u, g.rows, blank);
        break;
    case 1:
        fill_rows(g, 0, g.cursor_row, blank);
        fill_in_row(g, g.cursor_row, 0, g.cursor_col + 1u, blank);
        break;
    case 3: break;  // the saved lines: there are none
    default:
        fill_rows(g, 0, g.rows, blank);
        g.alternate_scrolled_row.clear();
        break;
    }
}

void erase_line(Grid& g, std::uint16_t mode) {
    switch (mode) {
    case 0: fill_in_row(g, g.cursor_row, g.cursor_col, g.cols, erase_blank(g)); break;
    case 1: fill_in_row(g, g.cursor_row, 0, g.cursor_col + 1u, erase_blank(g)); break;
    default: fill_in_row(g, g.cursor_row, 0, g.cols, erase_blank(g)); break;
    }
}

void delete_chars(Grid& g, std::size_t n) {
    n = std::min<std::size_t>(n, g.cols - g.cursor_col);
    Cell* row = row_cells(g, g.cursor_row);
    clear_wide_overlap(g, row, g.cursor_col, g.cursor_col + n);
    Cell* first = row + g.cursor_col;
    Cell* last = row + g.cols;
    std::move(first + n, last, first);
    std::fill(last - n, last, default_blank());
}

// ECH stays on the cursor's row.
void erase_chars(Grid& g, std::size_t n) {
    fill_in_row(g, g.cursor_row, g.cursor_col, std::min<std::size_t>(g.cols, g.cursor_col + n), erase_blank(g));
}

bool cursor_in_region(const Grid& g) {
    return g.scroll_top <= g.cursor_row && g.cursor_row <= g.scroll_bottom;
}

void set_scroll_region(Grid& g, const VtParams& params) {
    std::size_t top = std::max<std::size_t>(param_group(params, 0), 1) - 1;
    std::uint16_t p2 = param_group(params, 1);
    std::size_t bottom = p2 != 0 ? std::min<std::size_t>(p2 - 1u, g.rows - 1u) : g.rows - 1u;
    if (top >= bottom) return;
    g.scroll_top = static_cast<std::uint16_t>(top);
    g.scroll_bottom = static_cast<std::uint16_t>(bottom);
    g.cursor_row = g.origin_mode ? g.scroll_top : 0;
    g.cursor_col = 0;
}

void restore_cursor_position(Grid& g, CursorPosition saved) {
    g.cursor_row = clamp_to(saved.row, g.rows - 1u);
    g.cursor_col = clamp_to(saved.col, g.cols - 1u);
}

void save_cursor(Grid& g) {
    g.saved_cursor = {g.cursor_row, g.cursor_col};
    g.saved_attributes = {g.pen.fg, g.pen.bg, g.pen.bold, g.pen.inverse, g.pen.underline, g.origin_mode,
                          g.charsets, g.active_charset};
}

void restore_cursor(Grid& g) {
    restore_cursor_position(g, g.saved_cursor);
    const SavedAttributes& a = g.saved_attributes;
    g.pen.fg = a.pen_fg;
    g.pen.bg = a.pen_bg;
    g.pen.bold = a.pen_bold;
    g.pen.inverse = a.pen_inverse;
    g.pen.underline = a.pen_underline;
    g.origin_mode = a.origin_mode;
    g.charsets = a.charsets;
    g.active_charset = a.active_charset;
}

// CPR, or with "?" DECXCPR: CSI ? row ; col R.
void reply_cursor_position(Grid& g, std::string_view marker) {
    std::size_t row = g.cursor_row - (g.origin_mode ? g.scroll_top : 0) + 1;
    g.replies += "\x1b[" + std::string(marker) + std::to_string(row) + ';' + std::to_string(g.cursor_col + 1) + 'R';
}

// n copies of `cell` from the cursor on its row, as printing them would
// leave them; n is at most the rest of the row.
void write_in_row(Grid& g, std::size_t n, const Cell& cell) {
    if (g.insert_mode) insert_blanks(g, n, default_blank());
    fill_in_row(g, g.cursor_row, g.cursor_col, g.cursor_col + n, cell);
    g.cursor_col = static_cast<std::uint16_t>(g.cursor_col + n - 1);
    advance_after_print(g);
}

// CSI b prints the last character n more times, a row at a time. Whole rows
// that scroll the region (or overwrite the bottom row below it) are done in
// one go, so the work is bounded by the screen whatever n is.
void repeat_last(Grid& g, std::size_t n) {
    if (value_width(g, g.last_printed) == 2) {
        const Cell pen = g.pen;
        for (const std::uint32_t wide = g.last_printed; n > 0; --n) put_char(g, wide, 2, pen);
        return;
    }
    Cell cell = g.pen;
    cell.ch = map_charset(g, g.last_printed);
    while (n > 0) {
        wrap_if_pending(g);
        std::size_t take = std::min<std::size_t>(n, g.cols - g.cursor_col);
        write_in_row(g, take, cell);
        n -= take;
        // Without autowrap the rest lands on the last column, which holds the cell already.
        if (!g.autowrap) return;
        if (!g.wrap_pending || n <= g.cols) continue;
        std::size_t whole_rows = (n - 1) / g.cols;  // before the last, possibly partial, row
        if (g.cursor_row == g.scroll_bottom) {
            std::size_t height = g.scroll_bottom - g.scroll_top + 1u;
            row_cells(g, g.cursor_row)[g.cols - 1].wraps = true;
            scroll_rows_up(g, g.scroll_top, g.scroll_bottom, whole_rows);
            const std::size_t first_filled = g.scroll_bottom + 1u - std::min(whole_rows, height);
            fill_rows(g, first_filled, g.scroll_bottom + 1u, cell);
            // Each row runs on into the next, as printing would have left them.
            for (std::size_t r = first_filled; r < g.scroll_bottom; ++r) row_cells(g, r)[g.cols - 1].wraps = true;
        } else if (g.cursor_row == g.rows - 1) {
            fill_row(g, g.cursor_row, cell);
            row_cells(g, g.cursor_row)[g.cols - 1].wraps = true;
        } else {
            continue;  // moves down a row at a time, at most a screen's height
        }
        n -= whole_rows * g.cols;
    }
}

void clear_tab_stops(Grid& g, std::uint16_t mode) {
    if (mode == 0) g.tab_stops[g.cursor_col] = 0;
    else if (mode == 3) std::fill(g.tab_stops.begin(), g.tab_stops.end(), std::uint8_t{0});
}
void reset_pen(Grid& g) { g.pen = default_blank(); }

// The pen's attributes go through the one SGR decoder the block styler uses.
void select_graphic_rendition(Grid& g, const VtParams& p) {
    Cell& pen = g.pen;
    SpanStyle style{pen.fg, pen.bg, pen.bold, pen.italic, pen.inverse, pen.underline};
    apply_sgr(p, style);
    pen.fg = style.fg;
    pen.bg = style.bg;
    pen.bold = style.bold;
    pen.italic = style.italic;
    pen.inverse = style.reverse;
    pen.underline = style.underline;
}

// The main screen's cells move into the saved screen and the spare buffer
// becomes the alternate one, so switching back and forth copies nothing.
void enter_alternate_screen(Grid& g) {
    if (!g.saved_screen) {
        settle_layout(g);
        const std::size_t size = g.cells.size();
        g.saved_screen = SavedScreen{std::move(g.cells), {g.cursor_row, g.cursor_col}};
        g.cells = std::move(g.layout.spare);
        g.cells.resize(size);
    }
    fill_rows(g, 0, g.rows, default_blank());
    g.cursor_row = 0;
    g.cursor_col = 0;
    g.wrap_pending = false;
}

// The alternate screen as the program showed it last. Leaving with the
// cursor at the start of a blank bottom row right after a scroll is a
// parting line feed: the screen before it is the one that was seen.
std::string last_shown_alternate_text(Grid& g) {
    settle_layout(g);
    const Cell* bottom = &g.cells[at(g, g.rows - 1u, 0)];
    const bool parted = g.alternate_scrolled_row.size() == g.cols && g.cursor_row + 1u == g.rows && g.cursor_col == 0 &&
                        std::all_of(bottom, bottom + g.cols, [](const Cell& cell) { return cell.ch == ' '; });
    if (!parted) return screen_text(g);
    std::string text;
    append_row_text(g, g.alternate_scrolled_row.data(), text);
    const std::string rest = screen_text(g);
    if (!rest.empty() || text.empty()) text += '\n' + rest;
    return text;
}

void leave_alternate_screen(Grid& g) {
    if (!g.saved_screen) return;
    g.last_alternate_text = last_shown_alternate_text(g);
    g.alternate_scrolled_row.clear();
    SavedScreen saved = std::move(*g.saved_screen);
    g.saved_screen.reset();
    reset_layout(g);  // what the alternate screen still owed is dropped with it
    g.layout.spare = std::move(g.cells);
    saved.cells.resize(g.layout.spare.size(), default_blank());
    g.cells = std::move(saved.cells);
    restore_cursor_position(g, saved.cursor);
    g.wrap_pending = false;
}

MouseTracking tracking_of_mode(std::uint16_t mode) {
    switch (mode) {
    case 9: return MouseTracking::X10;
    case 1000: return MouseTracking::Normal;
    case 1002: return MouseTracking::ButtonEvent;
    case 1003: return MouseTracking::AnyEvent;
    default: return MouseTracking::Off;
    }
}

MouseEncoding encoding_of_mode(std::uint16_t mode) {
    switch (mode) {
    case 1005: return MouseEncoding::Utf8;
    case 1006: return MouseEncoding::Sgr;
    case 1015: return MouseEncoding::Urxvt;
    default: return MouseEncoding::Default;
    }
}

void set_private_mode(Grid& g, std::uint16_t mode, bool on) {
    switch (mode) {
    case 1: g.app_cursor_keys = on; break;
    case 5: g.reverse_screen = on; break;
    case 6:
        g.origin_mode = on;
        g.cursor_row = on ? g.scroll_top : 0;
        g.cursor_col = 0;
        break;
    case 7: g.autowrap = on; break;
    case 12: g.cursor_blinks = on; break;
    case 25: g.cursor_visible = on; break;
    case 9: case 1000: case 1002: case 1003:
        // Turning any of them off ends the tracking, whichever was on.
        g.mouse_tracking = on ? tracking_of_mode(mode) : MouseTracking::Off;
        break;
    case 1005: case 1006: case 1015:
        if (on) g.mouse_encoding = encoding_of_mode(mode);
        else if (g.mouse_encoding == encoding_of_mode(mode)) g.mouse_encoding = MouseEncoding::Default;
        break;
    case 47: case 1047: case 1049:
        if (g.is_block_tail) break;
        if (on) enter_alternate_screen(g); else leave_alternate_screen(g);
        break;
    case 1048:
        if (on) save_cursor(g); else restore_cursor(g);
        break;
    case 2004: g.bracketed_paste = on; break;
    default: break;
    }
}

void set_modes(Grid& g, const VtParams& p, bool is_private, bool on) {
    for (std::size_t i = 0; i < p.count; ++i) {
        if (p.is_sub[i]) continue;
        if (is_private) set_private_mode(g, p.values[i], on);
        else if (p.values[i] == 4) g.insert_mode = on;
        else if (p.values[i] == 20) g.new_line_mode = on;
    }
}

// DECSTR: modes and pen back to their defaults; the screen stays.
void soft_reset(Grid& g) {
    reset_pen(g);
    g.cursor_visible = true;
    g.app_cursor_keys = false;
    g.insert_mode = false;
    g.origin_mode = false;
    g.autowrap = true;
    g.charsets = {};
    g.active_charset = 0;
    g.scroll_top = 0;
    g.scroll_bottom = static_cast<std::uint16_t>(g.rows - 1);
    g.saved_cursor = {};
    g.saved_attributes = {};
    g.protects_characters = false;
}

// Finals that neither move the cursor nor edit leave a pending wrap alone:
// a colour change between the last column and the next character must not
// make that character overwrite the last one.
bool keeps_wrap_pending(char final_byte) {
    return final_byte == 'm' || final_byte == 'n' || final_byte == 'c' || final_byte == 'h' ||
           final_byte == 'l' || final_byte == 'q';
}

// Programs that ask and get no answer wait for one, and some then throw
// away what the user typed meanwhile (an editor quitting), so every query a
// program sends on start gets an answer.
void device_attributes(Grid& g, char marker) {
    if (marker == 0) g.replies += "\x1b[?6c";
    else if (marker == '>') g.replies += "\x1b[>1;10;0c";  // a VT220, firmware 10
}

// DECRQM: 1 set, 2 reset, 0 a mode this terminal does not know.
int private_mode_state(const Grid& g, std::uint16_t mode) {
    const auto set = [](bool on) { return on ? 1 : 2; };
    switch (mode) {
    case 1: return set(g.app_cursor_keys);
    case 5: return set(g.reverse_screen);
    case 6: return set(g.origin_mode);
    case 7: return set(g.autowrap);
    case 12: return set(g.cursor_blinks);
    case 25: return set(g.cursor_visible);
    case 47: case 1047: case 1049: return set(g.saved_screen.has_value());
    case 9: case 1000: case 1002: case 1003: return set(g.mouse_tracking == tracking_of_mode(mode));
    case 1005: case 1006: case 1015: return set(g.mouse_encoding == encoding_of_mode(mode));
    case 2004: return set(g.bracketed_paste);
    default: return 0;
    }
}

int ansi_mode_state(const Grid& g, std::uint16_t mode) {
    if (mode == 4) return g.insert_mode ? 1 : 2;
    if (mode == 20) return g.new_line_mode ? 1 : 2;
    return 0;
}

void report_mode(Grid& g, const VtParams& p, bool is_private) {
    const std::uint16_t mode = param_group(p, 0);
    const int state = is_private ? private_mode_state(g, mode) : ansi_mode_state(g, mode);
    g.replies += std::string(is_private ? "\x1b[?" : "\x1b[") + std::to_string(mode) + ';' +
                 std::to_string(state) + "$y";
}

std::string colour_answer(std::uint32_t rgb) {
    char text[32];
    const auto channel = [&](int shift) { return ((rgb >> shift) & 0xFFu) * 0x101u; };
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", channel(16), channel(8), channel(0));
    return text;
}

// OSC 10 and 11 with "?" ask for the default foreground and background.
void answer_osc(Grid& g, std::string_view text, bool ended_by_bel) {
    const bool asks_foreground = text == "10;?";
    if (!asks_foreground && text != "11;?") return;
    const std::uint64_t colours = answered_colours.load(std::memory_order_relaxed);
    const auto rgb = static_cast<std::uint32_t>(asks_foreground ? colours >> 24 : colours & 0xFFFFFF);
    g.replies += "\x1b]" + std::string(text.substr(0, 3)) + colour_answer(rgb) + (ended_by_bel ? "\x07" : "\x1b\\");
}

void device_status(Grid& g, std::uint16_t p1) {
    if (p1 == 5) g.replies += "\x1b[0n";
    else if (p1 == 6) reply_cursor_position(g, "");
}

void edit_rows(Grid& g, char final_byte, std::size_t n) {
    if (!cursor_in_region(g)) return;
    if (final_byte == 'L') scroll_rows_down(g, g.cursor_row, g.scroll_bottom, n);
    else scroll_rows_up(g, g.cursor_row, g.scroll_bottom, n);
}

// CSI > q (XTVERSION), CSI Ps SP q (DECSCUSR) and CSI Ps " q (DECSCA).
void csi_q(Grid& g, const VtParams& p, char intermediate) {
    const std::uint16_t p1 = param_group(p, 0);
    if (intermediate == '>' && p1 == 0) g.replies += "\x1bP>|qov " + std::string(platform::program_version()) + "\x1b\\";
    else if (intermediate == ' ') g.cursor_style = static_cast<std::uint8_t>(std::min<std::uint16_t>(p1, kMaxCursorStyle));
    else if (intermediate == '"') g.protects_characters = p1 == 1;
}

// Sequences with no intermediate (or one the grid ignores as a marker).
void csi_plain(Grid& g, const VtParams& p, char final_byte) {
    std::uint16_t p1 = param_group(p, 0);
    std::size_t n = std::max<std::uint16_t>(p1, 1);
    switch (final_byte) {
    case '@': insert_blanks(g, n, erase_blank(g)); break;
    case 'A': move_rows(g, -static_cast<long>(n)); break;
    case 'B': case 'e': move_rows(g, static_cast<long>(n)); break;
    case 'C': case 'a': move_cols(g, static_cast<long>(n)); break;
    case 'D': move_cols(g, -static_cast<long>(n)); break;
    case 'E': g.cursor_col = 0; move_rows(g, static_cast<long>(n)); break;
    case 'F': g.cursor_col = 0; move_rows(g, -static_cast<long>(n)); break;
    case 'G': case '`': g.cursor_col = clamp_to(n - 1, g.cols - 1u); break;
    case 'H': case 'f':
        g.cursor_row = addressed_row(g, p1);
        g.cursor_col = clamp_to(std::max<std::size_t>(param_group(p, 1), 1) - 1, g.cols - 1u);
        break;
    case 'I': tab_forward(g, n); break;
    case 'J': erase_display(g, p1); break;
    case 'K': erase_line(g, p1); break;
    case 'L': case 'M': edit_rows(g, final_byte, n); break;
    case 'P': delete_chars(g, n); break;
    case 'S': grid_scroll_up(g, n); break;
    case 'T': grid_scroll_down(g, n); break;
    case 'X': erase_chars(g, n); break;
    case 'Z': tab_backward(g, n); break;
    case 'b': repeat_last(g, n); break;
    case 'c': device_attributes(g, 0); break;
    case 'd': g.cursor_row = addressed_row(g, n); break;
    case 'g': clear_tab_stops(g, p1); break;
    case 'h': set_modes(g, p, false, true); break;
    case 'l': set_modes(g, p, false, false); break;
    case 'm': select_graphic_rendition(g, p); break;
    case 'n': device_status(g, p1); break;
    case 'r': set_scroll_region(g, p); break;
    case 's': g.saved_cursor = {g.cursor_row, g.cursor_col}; break;
    case 'u': restore_cursor_position(g, g.saved_cursor); break;
    default: break;
    }
}

// The DEC forms of the erases (selective: no cell here is protected) and of
// the cursor report act as the plain ones.
bool is_same_as_plain(char final_byte) { return final_byte == 'J' || final_byte == 'K' || final_byte == 'n'; }

bool is_dec_private_marker(const VtIntermediates& im) { return im.count == 2 && im.bytes[0] == kDecPrivate; }

void csi_dispatch(Grid& g, const VtParams& p, const VtIntermediates& im, char final_byte) {
    if (final_byte == 'm' && im.count == 0) {  // half of what full-screen programs send
        select_graphic_rendition(g, p);
        return;
    }
    if (!keeps_wrap_pending(final_byte)) g.wrap_pending = false;
    if (im.count == 0) {
        csi_plain(g, p, final_byte);
        return;
    }
    char first = im.bytes[0];
    bool is_dec_private = first == kDecPrivate && im.count == 1;
    if (final_byte == 'c') device_attributes(g, first);
    else if (is_dec_private && (final_byte == 'h' || final_byte == 'l')) set_modes(g, p, true, final_byte == 'h');
    else if (is_dec_private && final_byte == 'n' && param_group(p, 0) == 6) reply_cursor_position(g, "?");
    else if (is_dec_private && is_same_as_plain(final_byte)) csi_plain(g, p, final_byte);
    else if (final_byte == 'q' && im.count == 1) csi_q(g, p, first);
    else if (first == '!' && im.count == 1 && final_byte == 'p') soft_reset(g);
    else if (final_byte == 'p' && im.bytes[im.count - 1] == '$' && (im.count == 1 || is_dec_private_marker(im)))
        report_mode(g, p, im.count == 2);
}

Charset designated(char final_byte) {
    if (final_byte == '0') return Charset::DecSpecialGraphics;
    if (final_byte == 'A') return Charset::British;
    return Charset::Ascii;
}

// ESC ( ) * + designate G0 to G3.
std::optional<std::size_t> designated_slot(char intermediate) {
    switch (intermediate) {
    case '(': return 0;
    case ')': return 1;
    case '*': return 2;
    case '+': return 3;
    default: return std::nullopt;
    }
}

// DECALN: the screen filled with E's, the margins reset, the cursor home.
void screen_alignment(Grid& g) {
    Cell e = default_blank();
    e.ch = 'E';
    fill_rows(g, 0, g.rows, e);
    g.scroll_top = 0;
    g.scroll_bottom = static_cast<std::uint16_t>(g.rows - 1);
    g.cursor_row = 0;
    g.cursor_col = 0;
    g.wrap_pending = false;
}

// ESC c: the screen takes the pen's background at that moment, then the pen
// and cursor go home; modes, region, saved cursor and alternate screen stay.
void full_reset(Grid& g) {
    fill_rows(g, 0, g.rows, erase_blank(g));
    reset_pen(g);
    g.cursor_row = 0;
    g.cursor_col = 0;
    g.charsets = {};
    g.active_charset = 0;
    default_tab_stops(g, 0);
}

void esc_dispatch(Grid& g, const VtIntermediates& im, char final_byte) {
    if (im.count == 1) {
        if (const std::optional<std::size_t> slot = designated_slot(im.bytes[0])) g.charsets[*slot] = designated(final_byte);
        else if (im.bytes[0] == '#' && final_byte == '8') screen_alignment(g);
        return;
    }
    if (im.count != 0) return;
    switch (final_byte) {
    case '7': save_cursor(g); break;
    case '8': restore_cursor(g); break;
    case 'D': line_feed(g); break;
    case 'E': g.cursor_col = 0; line_feed(g); break;
    case 'H': g.tab_stops[g.cursor_col] = 1; break;
    case 'M': reverse_index(g); break;
    case 'c': full_reset(g); break;
    case 'n': g.active_charset = 2; break;  // LS2
    case 'o': g.active_charset = 3; break;  // LS3
    default: break;
    }
}

// A colour word as SGR parameters, for foreground (base 30) or background (40).
std::string sgr_colour(std::uint32_t word, int base) {
    if (word & kDirectColour)
        return std::to_string(base + 8) + ";2;" + std::to_string((word >> 16) & 0xFF) + ';' +
               std::to_string((word >> 8) & 0xFF) + ';' + std::to_string(word & 0xFF);
    if (word <= 8) return std::to_string(base + static_cast<int>(word) - 1);
    if (word <= 16) return std::to_string(base + 60 + static_cast<int>(word) - 9);
    return std::to_string(base + 8) + ";5;" + std::to_string(word - 1);
}

// The pen as the SGR that would set it from a reset.
std::string pen_sgr(const Cell& pen) {
    std::string sgr = "0";
    if (pen.bold) sgr += ";1";
    if (pen.italic) sgr += ";3";
    if (pen.underline) sgr += ";4";
    if (pen.inverse) sgr += ";7";
    if (pen.fg != kDefaultColour) sgr += ';' + sgr_colour(pen.fg, 30);
    if (pen.bg != kDefaultColour) sgr += ';' + sgr_colour(pen.bg, 40);
    return sgr;
}

// DECRQSS: DCS 1 $ r, the setting as the sequence that sets it, ST; DCS 0
// $ r ST for a request the grid does not know.
void request_setting(Grid& g, std::string_view request) {
    std::string setting;
    if (request == "m") setting = pen_sgr(g.pen) + "m";
    else if (request == " q") setting = std::to_string(g.cursor_style == 0 ? kSteadyBlock : g.cursor_style) + " q";
    else if (request == "r") setting = std::to_string(g.scroll_top + 1) + ';' + std::to_string(g.scroll_bottom + 1) + "r";
    else if (request == "\"q") setting = std::string(g.protects_characters ? "1" : "0") + "\"q";
    g.replies += setting.empty() ? "\x1bP0$r\x1b\\" : "\x1bP1$r" + setting + "\x1b\\";
}

void dcs_dispatch(Grid& g, const VtIntermediates& im, char final_byte, std::string_view data) {
    if (final_byte == 'q' && im.count == 1 && im.bytes[0] == '$') request_setting(g, data);
}

// Feeds one chunk into the grid; the row layout is settled when it ends,
// so nobody outside a feed ever sees it.
class GridActions final : public VtActions {
public:
    explicit GridActions(Grid& grid) : grid_(grid) {}
    ~GridActions() { settle_layout(grid_); }
    GridActions(const GridActions&) = delete;
    GridActions& operator=(const GridActions&) = delete;

    void print(char32_t ch) override { print_char(grid_, ch, grid_.pen); }
    void print_ascii(std::string_view run) override { print_run(grid_, run); }
    void print_text(std::u32string_view run, std::string_view) override { qov::shell::print_text(grid_, run); }
    void execute(std::uint8_t byte) override { qov::shell::execute(grid_, byte); }
    void csi_dispatch(const VtParams& p, const VtIntermediates& im, char final_byte) override {
        qov::shell::csi_dispatch(grid_, p, im, final_byte);
    }
    void esc_dispatch(const VtIntermediates& im, char final_byte) override {
        qov::shell::esc_dispatch(grid_, im, final_byte);
    }
    void osc_dispatch(std::string_view text, bool ended_by_bel) override { answer_osc(grid_, text, ended_by_bel); }
    void dcs_dispatch(const VtParams&, const VtIntermediates& im, char final_byte, std::string_view data) override {
        qov::shell::dcs_dispatch(grid_, im, final_byte, data);
    }

private:
    Grid& grid_;
};

// Old rows from `first_row` on, cut or padded to the new size.
std::vector<Cell> resized_cells(const std::vector<Cell>& old, std::size_t old_cols, std::size_t old_rows,
                                std::size_t cols, std::size_t rows, std::size_t first_row = 0) {
    std::vector<Cell> cells(cols * rows, default_blank());
    const std::size_t held_rows = std::min(old_rows, old_cols == 0 ? 0 : old.size() / old_cols);
    const std::size_t keep_rows = first_row < held_rows ? std::min(held_rows - first_row, rows) : 0;
    std::size_t keep_cols = std::min(old_cols, cols);
    for (std::size_t r = 0; r < keep_rows; ++r) {
        std::copy_n(old.begin() + static_cast<std::ptrdiff_t>((first_row + r) * old_cols), keep_cols,
                    cells.begin() + static_cast<std::ptrdiff_t>(r * cols));
    }
    return cells;
}

// Rows a screen of `rows` loses at its top so the cursor's row stays on it.
std::size_t rows_scrolled_by_resize(std::size_t cursor_row, std::size_t rows) {
    return cursor_row >= rows ? cursor_row + 1 - rows : 0;
}

std::uint16_t moved_up(std::uint16_t row, std::size_t by) {
    return static_cast<std::uint16_t>(row - std::min<std::size_t>(row, by));
}

} // namespace

Grid new_grid(std::uint16_t cols, std::uint16_t rows) {
    Grid g;
    g.cols = std::max(cols, kMinScreenSide);
    g.rows = std::max(rows, kMinScreenSide);
    g.cells.assign(static_cast<std::size_t>(g.cols) * g.rows, default_blank());
    g.scroll_bottom = static_cast<std::uint16_t>(g.rows - 1);
    default_tab_stops(g, 0);
    reset_layout(g);
    return g;
}

std::shared_ptr<SharedTerminal> new_terminal(std::uint16_t cols, std::uint16_t rows) {
    auto shared = std::make_shared<SharedTerminal>();
    shared->terminal.grid = new_grid(cols, rows);
    return shared;
}

std::string feed_terminal_locked(Terminal& terminal, std::string_view bytes) {
    {
        GridActions actions(terminal.grid);
        vt_feed(terminal.parser, actions, bytes);
    }
    return std::exchange(terminal.grid.replies, {});
}

std::string feed_terminal(SharedTerminal& terminal, std::string_view bytes) {
    std::lock_guard lock(terminal.mutex);
    return feed_terminal_locked(terminal.terminal, bytes);
}

void grid_resize(Grid& g, std::uint16_t cols, std::uint16_t rows) {
    cols = std::max(cols, kMinScreenSide);
    rows = std::max(rows, kMinScreenSide);
    if (cols == g.cols && rows == g.rows) return;
    const std::size_t scrolled = rows_scrolled_by_resize(g.cursor_row, rows);
    if (g.is_block_tail && !g.saved_screen) {
        const std::vector<Cell> gone = resized_cells(g.cells, g.cols, g.rows, cols, scrolled);
        g.scrolled_off.insert(g.scrolled_off.end(), gone.begin(), gone.end());
    }
    g.cells = resized_cells(g.cells, g.cols, g.rows, cols, rows, scrolled);
    g.cursor_row = moved_up(g.cursor_row, scrolled);
    g.saved_cursor.row = moved_up(g.saved_cursor.row, scrolled);
    if (g.saved_screen) {
        CursorPosition& cursor = g.saved_screen->cursor;
        const std::size_t saved_scrolled = rows_scrolled_by_resize(cursor.row, rows);
        g.saved_screen->cells = resized_cells(g.saved_screen->cells, g.cols, g.rows, cols, rows, saved_scrolled);
        cursor.row = clamp_to(moved_up(cursor.row, saved_scrolled), rows - 1u);
        cursor.col = clamp_to(cursor.col, cols - 1u);
    }
    std::size_t old_cols = g.cols;
    g.cols = cols;
    g.rows = rows;
    if (cols < old_cols) {  // a wide character may have lost its right half
        for (std::size_t r = 0; r < rows; ++r) repair_row_edges(g, &g.cells[at(g, r, 0)], cols);
        if (g.saved_screen)
            for (std::size_t r = 0; r < rows; ++r) repair_row_edges(g, &g.saved_screen->cells[at(g, r, 0)], cols);
    }
    default_tab_stops(g, std::min<std::size_t>(old_cols, cols));
    g.scroll_top = 0;
    g.scroll_bottom = static_cast<std::uint16_t>(rows - 1);
    g.cursor_row = clamp_to(g.cursor_row, rows - 1u);
    g.cursor_col = clamp_to(g.cursor_col, cols - 1u);
    reset_layout(g);
}

void set_answered_colours(std::uint32_t foreground, std::uint32_t background) {
    answered_colours.store(std::uint64_t{foreground & 0xFFFFFF} << 24 | (background & 0xFFFFFF), std::memory_order_relaxed);
}

int character_width(char32_t ch) { return width_of(ch); }

void append_cell_text(const Grid& g, const Cell& cell, std::string& out) {
    if (cell.ch == kWideContinuation) return;
    if (cell.ch < kClusterBase) {
        platform::append_utf8(out, cell.ch);
        return;
    }
    for (char32_t ch : g.clusters[cell.ch - kClusterBase]) platform::append_utf8(out, ch);
}

int cell_width(const Grid& g, const Cell& cell) {
    if (cell.ch == kWideContinuation) return 0;
    return is_wide_lead(g, cell) ? 2 : 1;
}

void append_row_text(const Grid& g, const Cell* row, std::string& out) {
    std::size_t end = g.cols;
    while (end > 0 && row[end - 1].ch == ' ') --end;
    for (std::size_t c = 0; c < end; ++c) append_cell_text(g, row[c], out);
}

std::string screen_text(const Grid& g) {
    std::string out;
    std::size_t kept = 0;  // length of out up to the last non-empty row
    for (std::size_t r = 0; r < g.rows; ++r) {
        if (r > 0) out.push_back('\n');
        const std::size_t before = out.size();
        append_row_text(g, &g.cells[at(g, r, 0)], out);
        if (out.size() > before) kept = out.size();
    }
    out.resize(kept);
    return out;
}

} // namespace qov::shell

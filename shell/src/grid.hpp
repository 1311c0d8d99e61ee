// shell/src/grid.hpp
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/src/sgr.hpp"
#include "shell/src/vt_parser.hpp"

namespace qov::shell {

// An xterm-compatible screen fed with a child's output. No scrollback, no
// selection, no titles: one screen plus the saved main screen while the
// alternate screen is shown. Nothing here fails: bad input is clamped or
// ignored, and the cursor always stays inside the screen.

// A cell's `ch` is a Unicode scalar value, or one of these: the right half
// of a wide character (its left neighbour holds the character), or a
// character with combining marks, kept in the grid's cluster table.
constexpr std::uint32_t kWideContinuation = 0;
constexpr std::uint32_t kClusterBase = 0x110000;  // past the last scalar value

struct Cell {
    std::uint32_t ch = ' ';  // Unicode scalar value, kWideContinuation or kClusterBase + index
    std::uint32_t fg = kDefaultColour;
    std::uint32_t bg = kDefaultColour;
    bool bold : 1 = false;
    // SGR 7: the painter swaps fg and bg. Kept as a flag because swapping the
    // words would lose inverse of the default colours, the common case.
    bool inverse : 1 = false;
    bool underline : 1 = false;  // SGR 4 and 21, until 24
    bool italic : 1 = false;     // SGR 3, until 23
    // On a row's last cell: the text ran on into the next row, so the two
    // are one line of output.
    bool wraps : 1 = false;
    // Fills the cell out to 16 bytes: without padding a cell copies as one
    // 16-byte move, where around padding the copy goes through memory and
    // stalls on every cell written. Always zero.
    std::array<std::uint8_t, 3> unused{};

    bool operator==(const Cell&) const = default;
};

struct CursorPosition {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
};

struct SavedScreen {
    std::vector<Cell> cells;  // row-major, resized along with the screen
    CursorPosition cursor;
};

// G0 to G3 character sets; DecSpecialGraphics maps the line-drawing range to
// the Unicode box characters, British '#' to the pound sign.
enum class Charset : std::uint8_t { Ascii, DecSpecialGraphics, British };
constexpr std::size_t kCharsetSlots = 4;  // G0, G1, G2, G3
using Charsets = std::array<Charset, kCharsetSlots>;

// Which pointer events the program asked to be told of (DEC private modes
// 9, 1000, 1002 and 1003; setting one replaces the other).
enum class MouseTracking : std::uint8_t {
    Off,
    X10,          // 9: presses only, without modifiers
    Normal,       // 1000: presses and releases
    ButtonEvent,  // 1002: also motion while a button is held
    AnyEvent,     // 1003: also motion with no button held
};
// How reports are written: CSI M and three bytes (the default), UTF-8
// coordinates (1005), CSI < … M/m (1006) or CSI … M in decimal (1015).
enum class MouseEncoding : std::uint8_t { Default, Utf8, Sgr, Urxvt };

// Attributes kept by ESC 7 / CSI ? 1048 h besides the position.
struct SavedAttributes {
    std::uint32_t pen_fg = kDefaultColour, pen_bg = kDefaultColour;
    bool pen_bold = false, pen_inverse = false, pen_underline = false, origin_mode = false;
    Charsets charsets{};
    std::uint8_t active_charset = 0;
};

// Where each screen row lives while a chunk is fed. Scrolls move entries of
// `order` instead of cells, and whole-row erases and fills mark a physical
// row instead of writing it, so a flood of them costs a row index per
// sequence; the feed applies both before it lets go of the terminal, so
// outside a feed `cells` is plain row-major and this is at rest.
struct RowLayout {
    std::vector<std::uint16_t> order{0, 1};  // screen row -> physical row of cells
    std::vector<std::optional<Cell>> fills = std::vector<std::optional<Cell>>(2);  // per physical row: all its cells are this one
    std::vector<Cell> spare;                 // reused to put moved rows back in order
    bool is_moved = false;                   // order is not the identity
    bool is_filled = false;                  // some fill is pending
};

// A character and the mark joined to it, and the cluster they made; a
// cluster of 0 is an empty slot.
struct RecentJoin {
    std::uint32_t ch = 0;
    char32_t mark = 0;
    std::uint32_t cluster = 0;
};
constexpr std::size_t kRecentJoins = 64;

constexpr std::uint16_t kMinScreenSide = 2;
constexpr std::uint16_t kTabWidth = 8;

// One screen of cells. Callers hold the session's terminal lock for every
// access; the holder reads cells, cols, rows, the cursor, cursor_visible,
// reverse_screen and the input modes (app_cursor_keys, bracketed_paste,
// new_line_mode, mouse_tracking, mouse_encoding).
struct Grid {
    // rows × cols, row-major: the screen shown now. A default Grid is a
    // blank 2 × 2 screen; new_terminal gives the requested size.
    std::vector<Cell> cells = std::vector<Cell>(kMinScreenSide * kMinScreenSide);
    std::string replies;        // answers owed to the child, taken by feed_terminal
    std::optional<SavedScreen> saved_screen;  // main screen while the alternate one shows
    // The alternate screen's text as it was last left: a program that draws
    // and quits in one burst leaves no other trace of what it showed.
    std::string last_alternate_text;
    // The row the latest scroll of the whole alternate screen pushed off its
    // top: a program's parting line feed on the bottom row must not cost its
    // last screen its first line.
    std::vector<Cell> alternate_scrolled_row;
    std::uint16_t cols = kMinScreenSide, rows = kMinScreenSide;
    std::uint16_t cursor_row = 0, cursor_col = 0;
    std::uint16_t scroll_top = 0, scroll_bottom = kMinScreenSide - 1;  // inclusive
    CursorPosition saved_cursor;
    // What printing writes: colours and attributes as a blank cell, copied
    // whole into each cell printed and then given its character.
    Cell pen;
    bool cursor_visible = true;    // DEC private mode 25
    bool app_cursor_keys = false;  // DEC private mode 1
    bool bracketed_paste = false;  // DEC private mode 2004
    bool wrap_pending = false;     // last column written; the next character wraps first

    bool insert_mode = false;      // CSI 4 h / l
    bool new_line_mode = false;    // CSI 20 h / l: LF, VT and FF also return the carriage; Enter sends CR LF
    bool autowrap = true;          // DEC private mode 7
    bool origin_mode = false;      // DEC private mode 6: CUP counts from the scroll region
    bool reverse_screen = false;   // DEC private mode 5: the whole screen drawn inverted
    bool cursor_blinks = false;    // DEC private mode 12, reported back only
    std::uint8_t cursor_style = 0;     // DECSCUSR's parameter, reported back only
    bool protects_characters = false;  // DECSCA, reported back only: no erase is selective here
    MouseTracking mouse_tracking = MouseTracking::Off;
    MouseEncoding mouse_encoding = MouseEncoding::Default;
    Charsets charsets{};              // G0 to G3
    std::uint8_t active_charset = 0;  // SO selects G1, SI G0, LS2 G2, LS3 G3
    SavedAttributes saved_attributes;
    std::vector<std::uint8_t> tab_stops = std::vector<std::uint8_t>(kMinScreenSide, 0);  // one per column, 1 = stop
    std::uint32_t last_printed = ' ';  // repeated by CSI b
    RowLayout layout;
    // A block's tail screen: rows that scroll off the top are kept in
    // `scrolled_off` (row-major) for the block's lines, and the alternate
    // screen modes do nothing, as the block never sees what is drawn there.
    bool is_block_tail = false;
    std::vector<Cell> scrolled_off;
    // Characters with their combining marks, by kClusterBase + index; compacted
    // when it outgrows what the screens can still hold.
    std::vector<std::u32string> clusters;
    // Each cluster's index: an editor redrawing accented lines gives the same
    // few clusters again and again, and each is kept once.
    std::unordered_map<std::u32string, std::uint32_t> cluster_ids;
    // The clusters of a character and one mark met last, by a hash of the
    // pair: the same few pairs recur, and building and hashing their text
    // costs more than writing the cell.
    std::array<RecentJoin, kRecentJoins> recent_joins{};
};

struct Terminal {
    Grid grid;
    VtParser parser;
};

// The session's "terminal": one lock around the emulator.
struct SharedTerminal {
    std::mutex mutex;
    Terminal terminal;
};

// A blank screen of that size; sides are raised to at least 2.
Grid new_grid(std::uint16_t cols, std::uint16_t rows);

// cols and rows are raised to at least 2.
std::shared_ptr<SharedTerminal> new_terminal(std::uint16_t cols, std::uint16_t rows);

// Locks, feeds every byte in order, returns (and clears) the replies owed to
// the child.
std::string feed_terminal(SharedTerminal& terminal, std::string_view bytes);

// Same, for a caller that already holds the lock (or owns the Terminal alone).
std::string feed_terminal_locked(Terminal& terminal, std::string_view bytes);

// Keeps the left of both screens (no reflow) and, of their rows, the top
// ones, except that a screen made shorter than its cursor's row keeps that
// row at its bottom, the rows above it scrolling away (into a block tail's
// `scrolled_off`). Resets the scroll region and clamps the cursors. Sides
// below 2 are raised to 2.
void grid_resize(Grid& grid, std::uint16_t cols, std::uint16_t rows);

// The default colours the terminal tells programs that ask (OSC 10 and 11),
// as 0xRRGGBB: programs such as editors pick their light or dark colours by
// them. Any thread; the view sets them when its theme changes.
void set_answered_colours(std::uint32_t foreground, std::uint32_t background);

// Columns a character takes on the screen: 0 for combining marks, variation
// selectors and other joiners, 2 for East Asian wide characters and emoji,
// else 1. The painter lays cells out with the same table.
int character_width(char32_t ch);

// The UTF-8 text of one cell: empty for the right half of a wide character,
// the character with its marks for a cluster.
void append_cell_text(const Grid& grid, const Cell& cell, std::string& out);

// The UTF-8 text of one row of `grid.cols` cells, trailing blanks removed.
void append_row_text(const Grid& grid, const Cell* row, std::string& out);

// Columns the cell's character covers: 0 for a right half, else 1 or 2.
int cell_width(const Grid& grid, const Cell& cell);

// Every row with trailing blanks removed, trailing empty rows dropped, rows
// joined by "\n" without a final newline; UTF-8. Right halves of wide
// characters add nothing.
std::string screen_text(const Grid& grid);

} // namespace qov::shell

// app/src/pane/view/grid_paint.cpp
#include "app/src/pane/view/grid_paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

#include "app/src/pane/view/ansi_palette.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/text.hpp"

namespace qov::pane::view {
namespace {

// Paints a terminal's cells and translates between cells, colours, screen positions and text.
// paint_terminal_grid holds the terminal's mutex while for_each_paint_run hands it runs of cells;
// it paints each run's background, then its text, and lays the translucent selection and cursor on
// top. grid_spot_at undoes the same margins and cell sizes to find the cell under a point, and
// grid_range_text reads a GridRange, both ends included, as text. harness_banner stands apart: it
// animates a ring of dots above a line naming the session being started.
constexpr float kMarginX = 6, kMarginY = 4;
constexpr int kBoldShift = 30;
constexpr float kCursorAlpha = 0.6f;
constexpr float kSelectionAlpha = 0.35f;

const widgets::Themed kDefaultFg = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kDefaultBg = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kBannerText = widgets::theme_pair(widgets::Token::text_secondary);

ImU32 themed(const widgets::Themed& c, bool light) { return light ? c.light : c.dark; }

// Maps a step from 0 to 5 to a channel value: 0, 95, 135, 175, 215, 255. Zero needs its own case,
// as the formula would give 55, and a step above 5 would not fit in a byte.
std::uint8_t cube_level(std::uint32_t k) { return static_cast<std::uint8_t>(k == 0 ? 0 : 55 + 40 * k); }

// Premultiplied: every channel scaled alike.
ImU32 scaled(ImU32 c, float v) {
    // `v` must lie between 0 and 1: a channel scaled past 255 would spill into its neighbour's
    // bits.
    auto ch = [&](int shift) { return static_cast<ImU32>(std::lround(((c >> shift) & 0xFF) * v)) << shift; };
    return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | ch(IM_COL32_A_SHIFT);
}

// A glyph from a fallback face may be narrower than its cells: centred, it
// sits where the program put it.
void paint_centred(ImDrawList& d, ImFont& font, float size, ImVec2 at, float width, std::string_view text, ImU32 colour) {
    const float glyph = font.CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    // Whole pixels only: a glyph 11 wide in a cell 16 wide moves 2, not 2.5. A glyph wider than
    // its cells stays at the left edge and runs over.
    if (glyph < width) at.x += std::floor((width - glyph) / 2);
    d.AddText(&font, size, at, colour, text.data(), text.data() + text.size());
}

void paint_cell_glyphs(ImDrawList& d, ImFont& font, float size, ImVec2 at, float width, float line_height,
                       const PaintRun& run) {
    const CellGlyphs glyphs = cell_glyphs(run.text);
    paint_centred(d, font, size, at, width, glyphs.base, run.colours.fg);
    // Each mark is centred by its own width over the same cells, so it lands on the base character
    // rather than after it.
    for (const std::string& mark : glyphs.marks) paint_centred(d, font, size, at, width, mark, run.colours.fg);
    if (glyphs.is_flag)
        d.AddRect(ImVec2(at.x + 0.5f, at.y + 1.5f), ImVec2(at.x + width - 0.5f, at.y + line_height - 1.5f),
                  (run.colours.fg & ~IM_COL32_A_MASK) | (0x80u << IM_COL32_A_SHIFT));
}

// A translucent band over each selected row's cells.
void paint_selection(ImDrawList& d, const shell::Grid& grid, GridRange range, ImVec2 origin, float cell_width,
                     float line_height, bool light) {
    // Replaces the accent's own alpha with 89, which is 255 times 0.35 rounded down.
    const ImU32 colour = (themed(kAccent, light) & ~IM_COL32_A_MASK) |
                         (static_cast<ImU32>(255 * kSelectionAlpha) << IM_COL32_A_SHIFT);
    // `from` must not come after `to`; nothing here swaps them. From row 2, column 5 to row 4,
    // column 3 of an 80-column grid, the bands cover columns 5 to 79, 0 to 79 and 0 to 3. The test
    // against grid.rows stops a range that reaches past the grid's last row.
    for (std::size_t r = range.from.row; r <= range.to.row && r < grid.rows; ++r) {
        const std::size_t first = r == range.from.row ? range.from.col : 0;
        const std::size_t end = r == range.to.row ? std::min<std::size_t>(range.to.col + 1u, grid.cols) : grid.cols;
        const ImVec2 at(origin.x + first * cell_width, origin.y + r * line_height);
        d.AddRectFilled(at, ImVec2(origin.x + end * cell_width, at.y + line_height), colour);
    }
}

} // namespace

namespace detail {
// A background or inverse video paints the cell itself, so a space with either is not blank.
bool is_blank(const shell::Cell& cell) { return cell.ch == ' ' && cell.bg == shell::kDefaultColour && !cell.inverse; }
// Leaves the character out, so neighbouring cells that differ only in their text compare as equal.
bool same_attributes(const shell::Cell& a, const shell::Cell& b) {
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.inverse == b.inverse && a.underline == b.underline;
}
} // namespace detail

// Decodes a cell's colour word: 0 is the default, the direct flag means RGB in the low three
// bytes, 1 to 16 index the palette, 17 to 232 a colour cube and the rest a grey ramp. The numbers
// are one above the usual 256-colour indexes, which leaves 0 free for the default.
ImU32 grid_color(std::uint32_t word, ImU32 fallback, bool light) {
    if (word == 0) return fallback;
    if (word & shell::kDirectColour) {
        return widgets::rgb(static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word));
    }
    if (word <= 16) return themed(kAnsiPalette[word - 1], light);
    if (word <= 232) {
        // Splits the number into three base-6 digits for red, green and blue: word 197 gives n =
        // 180, digits 5, 0, 0 and the colour 255, 0, 0.
        const std::uint32_t n = word - 17;
        return widgets::rgb(cube_level(n / 36), cube_level((n % 36) / 6), cube_level(n % 6));
    }
    // Word 233 gives 8 and word 256 gives 238; the cap holds larger words at 238. The light theme
    // mirrors the ramp, so 8 becomes 238 and 238 becomes 8.
    const auto v = static_cast<std::uint8_t>(std::min<std::uint32_t>(10 * word - 2322, 238));
    return light ? widgets::rgb(246 - v, 246 - v, 246 - v) : widgets::rgb(v, v, v);
}

ImU32 bold_colour(ImU32 colour, bool light) {
    auto ch = [&](int shift) {
        // Signed arithmetic lets a dark channel go below zero before the clamp: 10 - 30 becomes 0
        // instead of wrapping round. In the dark theme 240 stops at 255.
        int v = static_cast<int>((colour >> shift) & 0xFF) + (light ? -kBoldShift : kBoldShift);
        return static_cast<ImU32>(std::clamp(v, 0, 255)) << shift;
    };
    return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | (0xFFu << IM_COL32_A_SHIFT);
}

// An empty background means nothing is painted behind the cell and the area shows through. Bold is
// applied before any swap, so on a swapped cell the shifted colour becomes the background.
CellColours cell_colours(const shell::Cell& cell, bool light, bool reverse_screen) {
    ImU32 fg = grid_color(cell.fg, themed(kDefaultFg, light), light);
    if (cell.bold) fg = bold_colour(fg, light);
    std::optional<ImU32> bg;
    if (cell.bg != shell::kDefaultColour) bg = grid_color(cell.bg, 0, light);
    // Two reversals cancel out: an inverse cell on a reversed screen keeps its own colours, and
    // only one of the two swaps them.
    if (cell.inverse != reverse_screen) return {bg.value_or(themed(kDefaultBg, light)), fg};
    // paint_terminal_grid fills a reversed screen with the default foreground, so an unswapped
    // cell must paint the default background itself or its text would vanish into the fill.
    if (reverse_screen && !bg) bg = themed(kDefaultBg, light);
    return {fg, bg};
}

GridSpot grid_spot_at(const GridPlace& place, ImVec2 at, std::uint16_t cols, std::uint16_t rows) {
    // Points outside the grid go to the nearest edge cell, which lets a drag run past the border.
    // With the area starting at 100 and cells 8 wide, x = 130 gives (130 - 100 - 6) / 8, column 3.
    // A zero cell size or count gives index 0.
    const auto index = [](float offset, float unit, std::uint16_t count) {
        const float n = unit > 0 ? std::floor(offset / unit) : 0;
        return static_cast<std::uint16_t>(std::clamp(n, 0.0f, static_cast<float>(std::max<int>(count, 1) - 1)));
    };
    return {index(at.y - place.area.min.y - kMarginY, place.line_height, rows),
            index(at.x - place.area.min.x - kMarginX, place.cell_width, cols)};
}

std::string grid_range_text(const shell::Grid& grid, GridRange range) {
    std::string text;
    for (std::size_t r = range.from.row; r <= range.to.row && r < grid.rows; ++r) {
        const shell::Cell* row = grid.cells.data() + r * grid.cols;
        const std::size_t first = r == range.from.row ? range.from.col : 0;
        const std::size_t end = r == range.to.row ? std::min<std::size_t>(range.to.col + 1u, grid.cols) : grid.cols;
        std::string line;
        for (std::size_t c = first; c < end; ++c) shell::append_cell_text(grid, row[c], line);
        // A row taken to its last column whose last cell wraps continues on the next one, so it
        // keeps its trailing spaces and gets no newline; a long command that wrapped is copied as
        // one line.
        const bool runs_on = end == grid.cols && row[grid.cols - 1].wraps && r < range.to.row;
        // On an all-blank line the search returns npos, and npos + 1 is 0, so the whole line is
        // erased.
        if (!runs_on) line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        if (r < range.to.row && !runs_on) text += '\n';
    }
    return text;
}

namespace {

bool is_regional_indicator(char32_t ch) { return ch >= 0x1F1E6 && ch <= 0x1F1FF; }

// The character at `at` of valid UTF-8, as the grid writes it.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t end) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = end - at;
    // The mask keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3 for four. For
    // "é", C3 A9, the lead gives 3, and 3 shifted by 6 joined with 29 hex gives E9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return code;
}

} // namespace

// Sorts one cell's characters into a base and the marks drawn over it, and turns a pair of
// regional indicators into two letters.
CellGlyphs cell_glyphs(std::string_view text) {
    CellGlyphs glyphs;
    std::size_t indicators = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = platform::next_utf8_char(text, at);
        const char32_t ch = code_point_at(text, at, end);
        const std::string_view piece = text.substr(at, end - at);
        // Each indicator adds one byte to the base, so equal counts mean the base holds nothing
        // else, and an indicator after an ordinary character is not made a letter. U+1F1E9 and
        // U+1F1EA become "DE".
        if (is_regional_indicator(ch) && indicators < 2 && glyphs.marks.empty() && glyphs.base.size() == indicators) {
            glyphs.base.push_back(static_cast<char>('A' + (ch - 0x1F1E6)));
            ++indicators;
        } else if (!glyphs.base.empty() && shell::character_width(ch) == 0) {
            glyphs.marks.emplace_back(piece);
        } else {
            // Also takes a zero-width character that has no base before it, so it is still drawn.
            glyphs.base += piece;
        }
        at = end;
    }
    glyphs.is_flag = indicators == 2;
    // An indicator is turned into a letter only at the start of the text, so a single one is
    // always the first character, and that is what is put back.
    if (indicators == 1) glyphs.base = std::string(text.substr(0, platform::next_utf8_char(text, 0)));  // a lone one draws itself
    return glyphs;
}

// The filler half of a wide character doesn't count as text, but a coloured space counts as
// content. An empty grid has none.
bool grid_has_content(const shell::Grid& grid) {
    return std::any_of(grid.cells.begin(), grid.cells.end(), [](const shell::Cell& c) {
        return (c.ch != ' ' && c.ch != shell::kWideContinuation) || c.bg != shell::kDefaultColour;
    });
}

void paint_terminal_grid(ui::Frame& f, ImDrawList& d, shell::SharedTerminal& terminal, const ui::Rect& rect,
                         const ui::CellMetrics& cell, float line_height, bool focused,
                         std::optional<GridRange> selection) {
    const bool light = widgets::light_theme();
    ImFont* font = f.font(ui::FontFamily::Monospace, cell.font_size);
    d.PushClipRect(rect.min, rect.max, true);
    const ImVec2 origin(rect.min.x + kMarginX, rect.min.y + kMarginY);
    // Rounds up so a row cut off by the bottom edge is still painted: 100 pixels of 18-pixel lines
    // make 6 rows. The clip rectangle trims the excess.
    const std::size_t visible_rows =
        line_height > 0 ? static_cast<std::size_t>(std::ceil((rect.max.y - origin.y) / line_height)) : 0;
    {
        // The grid is used by reference, not copied, so the lock has to last until the selection
        // and the cursor are painted too.
        std::lock_guard lock(terminal.mutex);
        const shell::Grid& grid = terminal.terminal.grid;
        if (grid.reverse_screen) d.AddRectFilled(rect.min, rect.max, themed(kDefaultFg, light));
        for_each_paint_run(grid, visible_rows, light, [&](const PaintRun& r) {
            const ImVec2 at(origin.x + r.col * cell.width, origin.y + r.row * line_height);
            // Measured in cells rather than from the text, so backgrounds meet exactly even when a
            // glyph comes from a font of another width.
            const float width = r.cells * cell.width;
            if (r.colours.bg) d.AddRectFilled(at, ImVec2(at.x + width, at.y + line_height), *r.colours.bg);
            if (r.text.find_first_not_of(' ') == std::string::npos) return;
            // An ASCII run has a byte per cell; anything else is one cell's
            // character or cluster (an accented "e" starts with ASCII too).
            if (r.text.size() != r.cells) paint_cell_glyphs(d, *font, cell.font_size, at, width, line_height, r);
            else d.AddText(font, cell.font_size, at, r.colours.fg, r.text.data(), r.text.data() + r.text.size());
            if (r.underline) {
                // A whole pixel plus a half puts the one-pixel line in the middle of a pixel row,
                // where it stays sharp.
                const float y = std::floor(at.y + cell.height) - 1;
                d.AddLine(ImVec2(at.x, y + 0.5f), ImVec2(at.x + width, y + 0.5f), r.colours.fg, 1.0f);
            }
        });
        // Comes after the runs, whose backgrounds would otherwise cover it; being translucent, it
        // leaves the text readable.
        if (selection) paint_selection(d, grid, *selection, origin, cell.width, line_height, light);
        if (focused && grid.cursor_visible) {
            const ImVec2 at(origin.x + grid.cursor_col * cell.width, origin.y + grid.cursor_row * line_height);
            const ImU32 colour = (themed(kAccent, light) & ~IM_COL32_A_MASK) |
                                 (static_cast<ImU32>(255 * kCursorAlpha) << IM_COL32_A_SHIFT);
            d.AddRectFilled(at, ImVec2(at.x + std::max(cell.width, 2.0f), at.y + line_height), colour);
        }
    }
    d.PopClipRect();
}

std::string banner_text(const pane::InteractiveKind& kind) {
    std::string name = "session";
    if (const auto* harness = std::get_if<pane::HarnessKind>(&kind)) name = pane::harness_display_name(*harness);
    else if (std::holds_alternative<pane::SshTarget>(kind)) name = "remote session";
    return "Starting " + name + "…";
}

void harness_banner(ui::Frame& f, ImDrawList& d, const ui::Rect& rect, const pane::InteractiveKind& kind,
                    double time) {
    const bool light = widgets::light_theme();
    const ImVec2 centre((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    constexpr int kDots = 12;
    for (int i = 0; i < kDots; ++i) {
        // Twelve dots stand 30 degrees apart, each one behind the dot before it, and `time` turns
        // the ring by 2.2 radians per unit.
        const double a = -2 * std::numbers::pi * i / kDots + 2.2 * time;
        // Brightness falls along the ring to form a tail: dot 0 has 1.0, dot 6 has 0.575 and dot
        // 11 about 0.22, so none vanishes completely.
        const float v = (1.0f - static_cast<float>(i) / kDots) * 0.85f + 0.15f;
        d.AddCircleFilled(ImVec2(centre.x + 11 * static_cast<float>(std::cos(a)),
                                 centre.y - 22 + 11 * static_cast<float>(std::sin(a))),
                          1.7f, scaled(themed(kAccent, light), v));
    }
    const std::string text = banner_text(kind);
    const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 13, text);
    d.AddText(f.font(ui::FontFamily::Proportional, 13), 13, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2),
              themed(kBannerText, light), text.data(), text.data() + text.size());
    // Asks for about 30 frames a second; without this the ring would stand still until something
    // else caused a repaint.
    f.request_repaint_after(std::chrono::milliseconds(33));
}

} // namespace qov::pane::view

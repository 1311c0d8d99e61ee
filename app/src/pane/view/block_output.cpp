// app/src/pane/view/block_output.cpp
#include "app/src/pane/view/block_output.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/src/pane/view/grid_paint.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/pane/pane.hpp"
#include "app/src/block_view/pieces.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/core/settings_store.hpp"
#include "platform/src/text.hpp"
#include "shell/src/grid.hpp"

namespace qov::pane::view {
namespace {

// Turns a block's styled output into wrapped rows of monospace text on a fixed cell grid, draws
// the rows in view with their links, and reads a mouse selection back as text.
// refresh_output_cache lays the lines out into a BlockOutputCache; draw_output_rows then walks
// those cached rows, so the cache has to be refreshed first, for the same block and the same
// column count. Each drawn line is split into pieces, and row_runs cuts these into runs for one
// row. Row keys made of block id, line and wrap row tie the selection to the lines, and
// selection_text decodes them again.
const widgets::Themed kDefaultInk = widgets::theme_pair(widgets::Token::text_block);
const widgets::Themed kHighlightFill = widgets::theme_pair(widgets::Token::find_highlight);
const widgets::Themed kLinkInk = widgets::theme_pair(widgets::Token::link_output);
const widgets::Themed kPaneFill = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kSelectionFill = widgets::theme_pair(widgets::Token::selection);

// Reverse video swaps ink and fill, the default colours included.
ImU32 span_ink(const shell::StyledSpan& span) {
    // A colour word of 0 means that no colour was set. Under reverse the glyphs take the cell's
    // fill, so without a background they take the pane's own surface colour; the default ink would
    // vanish on the default-ink fill that span_fill gives.
    if (span.reverse) return span.bg ? output_colour(span.bg, widgets::light_theme()) : kPaneFill();
    return span.fg ? output_colour(span.fg, widgets::light_theme()) : kDefaultInk();
}

// A reversed span always gets a fill, even with no colour set. An empty result is for a plain span
// without a background, where the pane shows through.
std::optional<ImU32> span_fill(const shell::StyledSpan& span) {
    if (span.reverse) return span.fg ? output_colour(span.fg, widgets::light_theme()) : kDefaultInk();
    if (span.bg) return output_colour(span.bg, widgets::light_theme());
    return std::nullopt;
}

// The cast matters where char is signed: a byte of a multi-byte UTF-8 character would be negative
// there and compare below 0x80.
bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Regional indicators pair into one flag.
bool is_regional_indicator(char32_t ch) { return ch >= 0x1F1E6 && ch <= 0x1F1FF; }
constexpr std::uint16_t kFlagCells = 2;

// Past the combining marks (and other characters of no width) that join
// the character before `at`.
std::size_t past_marks(std::string_view text, std::size_t at) {
    // An ASCII byte ends the loop before anything is decoded, so plain text costs one test. With
    // no mark here, or at the end of the text, the result is the position passed in.
    while (at < text.size() && !is_ascii_byte(text[at]) && shell::character_width(shell::code_point_at(text, at)) == 0)
        at = platform::next_utf8_char(text, at);
    return at;
}

// Where the stretch of `text` from `at` that shares one cell width ends, and
// the cells it takes: ASCII characters together, any other character alone,
// each with the marks that join it so that they land on its cells, and two
// regional indicators together as one flag of two cells.
std::pair<std::size_t, std::uint16_t> cell_stretch(std::string_view text, std::size_t at) {
    std::size_t end = at;
    // The byte is read without a check, so the position must lie inside the text; the loop
    // condition in row_runs sees to that.
    if (is_ascii_byte(text[at])) {
        while (end < text.size() && is_ascii_byte(text[end])) ++end;
        // The last character takes the marks after it: alone when it is the first.
        if (past_marks(text, end) > end) {
            // For "abe" followed by a combining accent the ASCII stretch first reaches 3. The
            // accent belongs to the e, so the stretch is cut back to "ab" with 2 cells, and the
            // next call returns the e with its accent as 1 cell.
            if (end - at > 1) --end;
            else return {past_marks(text, end), 1};
        }
        // The count is capped before it is narrowed to 16 bits, where 65536 would turn into 0
        // cells.
        return {end, static_cast<std::uint16_t>(std::min<std::size_t>(end - at, UINT16_MAX))};
    }
    const char32_t ch = shell::code_point_at(text, at);
    int width = shell::character_width(ch);
    end = past_marks(text, platform::next_utf8_char(text, at));
    // Flags pair from the left: of three indicators in a row the first two make one flag, and the
    // third is left to the next call. Only indicators in the same slice can pair, as row_runs
    // passes the text of one piece at a time.
    if (is_regional_indicator(ch) && end < text.size() && is_regional_indicator(shell::code_point_at(text, end))) {
        end = past_marks(text, platform::next_utf8_char(text, end));
        width = kFlagCells;
    }
    // A character of no width gets here only at the start of the slice, since otherwise the
    // character before it has taken it along. It still gets one cell.
    return {end, static_cast<std::uint16_t>(std::max(width, 1))};
}

// One wrapped row's runs, bytes [begin, end) of the line, cut from its
// pieces and laid on the cell grid; `links` gets the link index of each run
// (or none).
std::vector<ui::TextRun> row_runs(const shell::StyledLine& line, const std::vector<block_view::OutputPiece>& pieces,
                                  std::size_t begin, std::size_t end, const OutputMetrics& metrics,
                                  std::vector<std::optional<std::size_t>>& links) {
    std::vector<ui::TextRun> runs;
    std::size_t at = 0;
    for (const block_view::OutputPiece& piece : pieces) {
        const std::size_t piece_end = at + piece.text.size();
        // The pieces are taken to follow one another from byte 0 of the line, so a running offset
        // places them. For a row of bytes [10, 20) and a piece over [6, 14), from is 10 and to is
        // 14, and the slice is the piece's 4 bytes from its byte 4.
        const std::size_t from = std::max(at, begin), to = std::min(piece_end, end);
        const shell::StyledSpan span = line.spans[piece.span];
        // The test also guards substr: for a piece that ends before the row, from - at lies past
        // the piece's end, and substr would throw.
        const std::string_view slice = from < to ? piece.text.substr(from - at, to - from) : std::string_view();
        for (std::size_t k = 0; k < slice.size();) {
            const auto [stretch_end, cells] = cell_stretch(slice, k);
            ui::TextRun run(std::string(slice.substr(k, stretch_end - k)), span_ink(span), ui::FontFamily::Monospace,
                            metrics.size);
            run.bold = span.bold;
            run.italic = span.italic;
            run.underline = span.underline;
            // A highlight takes the place of the span's own fill, but the ink stays as the span
            // has it.
            run.background = piece.highlighted ? std::optional<ImU32>(kHighlightFill()) : span_fill(span);
            run.cell_width = metrics.advance;
            run.cells = cells;
            runs.push_back(std::move(run));
            // Pushed in step with the runs, so that links[i] belongs to runs[i]; the drawing code
            // looks up both with the same piece.run. The vector must therefore come in empty.
            links.push_back(piece.link);
            k = stretch_end;
        }
        at = piece_end;
        if (at >= end) break;
    }
    return runs;
}

// The hovered link's pieces drawn again in the link colour and underlined.
void paint_hovered_link(ui::Frame& f, const std::vector<ui::TextRun>& runs, const ui::DrawnText& drawn,
                        const std::vector<std::optional<std::size_t>>& links, std::size_t link, float size) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    ImFont* font = f.font(ui::FontFamily::Monospace, size);
    for (const ui::TextPieceRect& piece : drawn.pieces) {
        // A run without a link holds an empty optional, which is unequal to every index, so it is
        // skipped too.
        if (links[piece.run] != link) continue;
        const std::string& text = runs[piece.run].text;
        // Goes over the text already drawn, at the same place and with the same bytes; begin and
        // end are offsets into the run's own text.
        draw.AddText(font, size, piece.rect.min, kLinkInk(), text.data() + piece.begin, text.data() + piece.end);
        draw.AddLine(ImVec2(piece.rect.min.x, piece.rect.max.y - 1), ImVec2(piece.rect.max.x, piece.rect.max.y - 1),
                     kLinkInk(), 1.0f);
    }
}

// The link under the pointer among the drawn pieces, if any.
std::optional<std::size_t> link_under_pointer(const ui::DrawnText& drawn,
                                              const std::vector<std::optional<std::size_t>>& links) {
    // The pointer can be inside a link's rectangle while a popup or another window covers it; this
    // check keeps the link quiet then.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) return std::nullopt;
    const ImVec2 mouse = ImGui::GetMousePos();
    for (const ui::TextPieceRect& piece : drawn.pieces)
        if (links[piece.run] && piece.rect.contains(mouse)) return links[piece.run];
    return std::nullopt;
}

} // namespace

ImU32 output_colour(std::uint32_t word, bool light) {
    // The dark palette is too pale on a light page; the program view's light
    // one reads on it.
    if (light && word >= 1 && word <= 16) return grid_color(word, 0, true);
    const shell::Rgb c = shell::colour_word_rgb(word);
    return widgets::rgb(c.r, c.g, c.b);
}

OutputMetrics output_metrics(ui::Frame& f, float body_width) {
    OutputMetrics m;
    m.size = widgets::clamped_font_base(core::current_settings()->font_size) - 1;
    // The floor of 1 keeps the division below from a zero advance.
    m.advance = std::max(1.0f, f.text_extent(ui::FontFamily::Monospace, m.size, "M").x);
    // With an advance of 8, a body 643 wide gives 80.375 and so 80 columns. A body narrower than
    // one character, or of negative width, gives 1, so no negative number is cast to an unsigned
    // type.
    m.columns = static_cast<std::size_t>(std::max(1.0f, std::floor(body_width / m.advance)));
    return m;
}

namespace {

// The cached rows are of this block's output before it grew: unfiltered, at
// these columns, and not cut since.
bool only_grew(const shell::Block& block, const std::optional<block_filter::BlockFilter>& wanted, std::size_t columns,
               const BlockOutputCache& cache) {
    // All of these must hold for the old rows to be kept. The version ~0 marks a cache that was
    // never laid out, a change in the bytes left out means that cached lines may be gone, and a
    // block with fewer lines than the cache has not simply grown.
    return !wanted && !cache.filter && !cache.rows.is_filtered && cache.version != ~0ull && cache.columns == columns &&
           cache.left_out == block.bytes_left_out && cache.rows.shows_truncated == block.truncated &&
           cache.rows.line_count() <= shell::block_lines(block).size();
}

} // namespace

void refresh_output_cache(const shell::Block& block, const block_filter::BlockFilter* filter, std::size_t columns,
                          BlockOutputCache& cache) {
    const std::uint64_t version = block.revision;
    std::optional<block_filter::BlockFilter> wanted;
    if (filter) {
        wanted = *filter;
        // The request for focus has no part in the layout. Left in the copy, it could make two
        // equal filters compare as different and force a new layout.
        wanted->focus_requested = false;
    }
    // Most frames without new output end here. This relies on the block's revision changing
    // whenever its output does, or old rows would stay on screen.
    if (cache.version == version && cache.columns == columns && cache.filter == wanted) return;
    // A path may have appeared since: a changed block asks again.
    if (cache.version != version && block.status != shell::BlockStatus::Running) cache.stats.clear();
    const shell::StyledLines lines = shell::block_lines(block);
    if (only_grew(block, wanted, columns, cache)) {
        // Only the last screenful and the open line below it can have changed.
        const std::size_t settled = block.styled.screen().rows + 1u;
        const std::size_t count = cache.rows.line_count();
        // With a screen of 24 rows, settled is 25: of 1000 cached lines the first 975 are kept and
        // layout starts again at 975. With 20 cached lines it starts at 0, where the unsigned
        // subtraction would wrap round.
        block_view::relayout_output_rows_from(cache.rows, lines, count > settled ? count - settled : 0, columns);
    } else {
        // A filter, whether in the cache or wanted now, rules out the short way, so a filtered
        // block is laid out in full at each new revision.
        std::optional<block_filter::CompiledFilter> compiled;
        if (wanted) compiled.emplace(*wanted);
        cache.rows = block_view::layout_output_rows(lines, compiled ? &*compiled : nullptr, block.truncated, columns);
    }
    // Stored only after the layout, because only_grew compares the old values with the block as it
    // stands now.
    cache.left_out = block.bytes_left_out;
    cache.version = version;
    cache.columns = columns;
    cache.filter = std::move(wanted);
}

OutputResult draw_output_rows(ui::Frame& f, const shell::Block& block, BlockOutputCache& cache,
                              const OutputMetrics& metrics, ui::TextSelection& selection) {
    OutputResult result;
    const shell::StyledLines lines = shell::block_lines(block);
    const block_view::OutputRows& rows = cache.rows;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float step = metrics.size;
    const ImDrawList& clip = *ImGui::GetWindowDrawList();
    const auto row_at = [&](float y) { return std::floor((y - origin.y) / step); };
    const std::size_t total = rows.row_count();
    // With the origin at -300, rows 13 tall and a clip from 0 to 400, the rows run from 23 up to
    // but not including 54. The clamp works on floats before the cast, as casting a negative float
    // to an unsigned type is undefined.
    const std::size_t first = static_cast<std::size_t>(std::clamp(row_at(clip.GetClipRectMin().y), 0.0f, float(total)));
    const std::size_t last = static_cast<std::size_t>(std::clamp(row_at(clip.GetClipRectMax().y) + 1, 0.0f, float(total)));
    const block_view::LinkedText kind = block_view::is_listing_command(block.command) ? block_view::LinkedText::Listing
                                                                                     : block_view::LinkedText::Output;
    // With nothing in view the loop starts at its end, so line_at_row is not asked about a row
    // that may not exist.
    for (std::size_t k = first < last ? rows.line_at_row(first) : rows.line_count(); k < rows.line_count(); ++k) {
        const std::size_t line_top = rows.first_row[k];
        if (line_top >= last) break;
        // k counts the shown lines and index the block's own lines; under a filter they differ.
        // The row keys use index, so a selection names the same line whatever the filter hides.
        const std::size_t index = rows.line_index(k);
        const shell::StyledLine line = lines[index];
        const std::vector<block_view::DetectedLink> links =
            block_view::detect_links(line.text, block.cwd, kind, cache.stats);
        const std::vector<block_view::OutputPiece> pieces = block_view::split_output_pieces(line, links, rows.ranges(k));
        // Must be wrapped at the width the cache was laid out with. line_top comes from the cache,
        // and another number of wrapped rows here would overlap the next line or leave a gap.
        const std::vector<std::size_t> starts = block_view::wrap_offsets(line.text, metrics.columns);
        for (std::size_t r = 0; r < starts.size(); ++r) {
            const std::size_t row = line_top + r;
            // The first and the last line in view may reach past the clip with some of their
            // wrapped rows.
            if (row < first || row >= last) continue;
            const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : line.text.size();
            std::vector<std::optional<std::size_t>> run_links;
            const std::vector<ui::TextRun> runs = row_runs(line, pieces, starts[r], end, metrics, run_links);
            ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(row) * step));
            const ui::DrawnText drawn = f.selectable_text_runs(selection, block_view::output_row_key(block.id, index, r),
                                                               runs, 0, {}, kSelectionFill());
            const std::optional<std::size_t> hovered = link_under_pointer(drawn, run_links);
            if (!hovered) continue;
            const block_view::DetectedLink& link = links[*hovered];
            result.link_hovered = true;
            paint_hovered_link(f, runs, drawn, run_links, *hovered, metrics.size);
            f.set_cursor(ui::CursorIcon::PointingHand);
            ImGui::SetTooltip("%s", block_view::link_hover_text(link).c_str());
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && f.modifiers().ctrl) core::open_with_system_opener(link.path);
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(total) * step));
    // Moving the cursor does not extend the window's content in ImGui; an item placed there does,
    // even an empty one.
    ImGui::Dummy(ImVec2(0, 0));
    return result;
}

std::string selection_text(const ui::TextSelection& selection, const std::vector<shell::Block>& blocks,
                           std::unordered_map<std::uint64_t, BlockOutputCache>& caches, std::size_t columns) {
    if (selection.is_empty()) return {};
    // After an upward drag the anchor lies behind the focus, so the block range is taken from the
    // smaller and the larger spot. Both are optionals, read only once is_empty has ruled out a
    // missing selection.
    const std::uint64_t from_number = block_view::decode_output_row(std::min(*selection.anchor, *selection.focus).row).block_number;
    const std::uint64_t to_number = block_view::decode_output_row(std::max(*selection.anchor, *selection.focus).row).block_number;
    std::vector<block_view::SelectableBlock> covered;
    for (const shell::Block& block : blocks) {
        // A decoded row key holds the block's number within the pane, so the id is reduced to that
        // before comparing. The caches still go by the full id.
        const std::uint64_t number = block.id % kBlockIdsPerPane;
        if (number < from_number || number > to_number) continue;
        block_view::SelectableBlock entry{number, shell::block_lines(block), {}};
        // The cached rows name the lines the filter lets through, so only these are listed as
        // shown. A block that was never laid out counts as showing all its lines.
        if (auto it = caches.find(block.id); it != caches.end() && it->second.version != ~0ull) {
            const BlockOutputCache& cache = it->second;
            for (std::size_t k = 0; k < cache.rows.line_count(); ++k) entry.shown.push_back(cache.rows.line_index(k));
        } else {
            for (std::size_t i = 0; i < entry.lines.size(); ++i) entry.shown.push_back(i);
        }
        covered.push_back(std::move(entry));
    }
    // Turns an offset within a wrapped row into one within the whole line: if wrap row 2 starts at
    // byte 160, offset 5 becomes 165. A spot whose block or line is not covered keeps its offset
    // as it is.
    const auto spot = [&](const ui::TextSpot& s) {
        const block_view::OutputRowKey key = block_view::decode_output_row(s.row);
        block_view::OutputSpot out{key.block_number, key.line, s.offset};
        for (const block_view::SelectableBlock& b : covered)
            if (b.block_number == key.block_number && key.line < b.lines.size()) {
                const std::vector<std::size_t> starts = block_view::wrap_offsets(b.lines[key.line].text, columns);
                // A wider pane may leave fewer wrapped rows than the key was made with; the last
                // row stands in then. This relies on wrap_offsets giving at least one start, for
                // an empty line too.
                out.offset += starts[std::min(key.wrap_row, starts.size() - 1)];
            }
        return out;
    };
    return block_view::selected_output_text(spot(*selection.anchor), spot(*selection.focus), covered);
}

} // namespace qov::pane::view

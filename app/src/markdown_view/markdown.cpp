// app/src/markdown_view/markdown.cpp
#include "app/src/markdown_view/markdown.hpp"

#include <algorithm>
#include <cmath>

#include "app/src/markdown_view/links.hpp"
#include "app/src/code_view/code_text.hpp"
#include "app/src/core/background.hpp"
#include "app/src/widgets/theme.hpp"
#include "imgui_internal.h"
#include "platform/src/text.hpp"

namespace qov::markdown_view {
namespace {

// Only the backtick fence opens a code segment in segment_markdown; the tilde fence matters to the
// removal of fence indentation alone.
constexpr std::string_view kBacktickFence = "```";
constexpr std::string_view kTildeFence = "~~~";
constexpr double kCopiedShowSecs = 1.5;
// In pixels. The two indents count once per level of depth, and the cell padding goes on both
// sides, so a table column is its widest text plus 16.
constexpr float kListIndent = 20, kQuoteIndent = 14, kBlockGap = 6, kCellPadding = 8;

// True for the empty string as well.
bool is_blank(std::string_view s) { return platform::trim_ascii_start(s).empty(); }

// Counts from the first character, so the result is 0 when the text starts with anything else.
std::size_t backtick_run(std::string_view t) {
    std::size_t n = 0;
    while (n < t.size() && t[n] == '`') ++n;
    return n;
}

// A closing fence: up to three spaces, a run of backticks at least as long
// as the opening one, then nothing but white space.
bool closes_fence(std::string_view content, std::size_t opening) {
    // Counting stops at four, which is enough to tell that the line is indented too far. A tab is
    // not counted: it stays in front of the backticks, the run is then 0 and the fence does not
    // close.
    std::size_t indent = 0;
    while (indent < content.size() && indent < 4 && content[indent] == ' ') ++indent;
    if (indent > 3) return false;
    const std::string_view rest = content.substr(indent);
    const std::size_t run = backtick_run(rest);
    // With an opening run of 4, a line of three backticks stays part of the code, a line of five
    // closes it, and four backticks followed by a word do not.
    return run >= opening && is_blank(rest.substr(run));
}

// Expects the line with its leading white space already removed.
bool starts_fence(std::string_view t) {
    return t.size() >= 3 && (t.starts_with(kBacktickFence) || t.starts_with(kTildeFence));
}

// The line's content: without its trailing '\r' and '\n'.
std::string_view line_content(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The id of a segment index under the current id stack.
ImGuiID index_id(std::size_t index) { return ImGui::GetCurrentWindow()->GetID(static_cast<int>(index)); }

// Every slice and code body is hashed each frame: a word at a time, not a byte.
std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The toolkit's tooltip ending at `corner`, its bottom right: the copy
// button sits at the right end of a code frame.
void tooltip_left_of(ImVec2 corner, std::string_view text) {
    // The pivot (1, 1) places the window by its bottom right corner, so the tooltip grows up and
    // to the left whatever its text measures.
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1, 1));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

// Code frames: fill, border, label and copy glyph at rest, copy glyph after copying.
constexpr widgets::Themed kCodeFill = widgets::theme_pair(widgets::Token::fill_code);
constexpr widgets::Themed kCodeBorder = widgets::theme_pair(widgets::Token::border_code);
constexpr widgets::Themed kCodeLabel = widgets::theme_pair(widgets::Token::text_code_label);

struct Palette {
    ImU32 code_fill, code_border, label, copied;
};
Palette palette(bool light) {
    return {kCodeFill(light), kCodeBorder(light), kCodeLabel(light), widgets::theme_colour(widgets::Token::accent, light)};
}

} // namespace

namespace {

// Whether a fence line is indented: only then does normalizing change the text.
bool has_indented_fence(std::string_view text) {
    // Each fence mark found is traced back to the start of its line and counts when white space,
    // and nothing else, stands before it. A mark in the first column or after other text, as in "x
    // ```", does not.
    for (std::string_view fence : {kBacktickFence, kTildeFence})
        for (std::size_t at = text.find(fence); at != std::string_view::npos; at = text.find(fence, at + fence.size())) {
            const std::size_t nl = text.rfind('\n', at);
            const std::size_t line = nl == std::string_view::npos ? 0 : nl + 1;
            if (at > line && platform::trim_ascii_start(text.substr(line, at - line)).empty()) return true;
        }
    return false;
}

} // namespace

// The result views either `text` itself or `storage`, so both must outlive it and `storage` must
// stay unchanged meanwhile. `text` must not be a view into `storage`, which is cleared before the
// text is read.
std::string_view normalize_code_fences(std::string_view text, std::string& storage) {
    if (!has_indented_fence(text)) return text;
    storage.clear();
    // Lines only ever lose leading white space, so the result fits in the size of the input.
    storage.reserve(text.size());
    bool in_fence = false;
    std::size_t fence_indent = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        std::string_view t = platform::trim_ascii_start(line);
        const std::size_t w = line.size() - t.size();
        if (starts_fence(t)) {
            storage += t;
            // The opening fence sets how much its body lines lose. The closing fence loses its own
            // indentation in full, whatever that is.
            if (!in_fence) fence_indent = w;
            in_fence = !in_fence;
        } else if (in_fence) {
            // A body line loses at most the indentation of the opening fence, so the code keeps
            // its relative indentation: after a fence indented by 2, a line indented by 4 keeps 2
            // and a line indented by 1 keeps none.
            std::size_t drop = 0;
            while (drop < fence_indent && drop < line.size() && (line[drop] == ' ' || line[drop] == '\t')) ++drop;
            storage += line.substr(drop);
        } else {
            storage += line;
        }
        // The newline is copied only where there was one, so a last line without it stays without
        // it.
        if (nl != std::string_view::npos) storage += '\n';
        start = end + 1;
    }
    return storage;
}

// One pass over the lines. Prose is not collected but left lying between `prose_start` and the
// next table or fence, and is emitted when one of those is certain. The segments are views into
// `text`, which must outlive them.
std::vector<MdSegment> segment_markdown(std::string_view text) {
    std::vector<MdSegment> out;
    std::size_t prose_start = 0;
    bool in_code = false;
    std::size_t fence_length = 0;
    std::string_view code_label;
    std::size_t body_start = 0;
    // Start of a run of lines beginning with '|'. It is a mere candidate until a second such line
    // follows.
    std::optional<std::size_t> table_start;
    std::size_t table_lines = 0;
    auto emit_prose = [&](std::size_t end) {
        std::string_view prose = text.substr(prose_start, end - prose_start);
        // Blank stretches, such as the empty line between two code blocks, make no segment and so
        // take no index.
        if (!is_blank(prose)) out.push_back({MdSegment::Kind::Prose, prose, {}});
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        // `next` lies past the newline, so bodies and tables cut at line starts keep the newline
        // of their last line.
        const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        const std::string_view content = line_content(text.substr(pos, next - pos));
        // Inside a fence nothing but the closing fence is looked for, so lines of code that begin
        // with '|' start no table.
        if (in_code) {
            if (closes_fence(content, fence_length)) {
                // Neither fence line is part of the body. The newline before the closing fence
                // still is, and render_agent_markdown takes it off.
                out.push_back({MdSegment::Kind::Code, text.substr(body_start, pos - body_start), code_label});
                in_code = false;
                prose_start = next;
            }
            pos = next;
            continue;
        }
        const std::string_view t = platform::trim_ascii_start(content);
        const bool table_line = !t.empty() && t.front() == '|';
        if (table_start && table_line) {
            ++table_lines;
            pos = next;
            continue;
        }
        if (table_start) {
            // A lone '|' line is left to the prose, since `prose_start` still lies before it. "a",
            // "|x|", "b" on three lines give one prose segment; with "|-|" as a further line after
            // "|x|" they give prose, table, prose.
            if (table_lines >= 2) {
                emit_prose(*table_start);
                out.push_back({MdSegment::Kind::Table, text.substr(*table_start, pos - *table_start), {}});
                // The line that ended the table has not been used yet: it goes on to the checks
                // below, and may itself open a fence.
                prose_start = pos;
            }
            table_start.reset();
        }
        // The fence has to stand in the first column here. normalize_code_fences brings indented
        // ones there.
        if (content.size() > 2 && content.starts_with(kBacktickFence)) {
            emit_prose(pos);
            in_code = true;
            // Kept for the closing fence, so a block opened with four backticks can hold lines of
            // three.
            fence_length = backtick_run(content);
            code_label = platform::trim_ascii(content.substr(fence_length));
            body_start = next;
        } else if (table_line) {
            table_start = pos;
            table_lines = 1;
        }
        pos = next;
    }
    // A fence still open at the end makes the rest of the text code, so an answer that is still
    // arriving shows its unfinished block as code. The body is empty when the text ends with the
    // fence line.
    if (in_code) {
        out.push_back({MdSegment::Kind::Code, text.substr(std::min(body_start, text.size())), code_label});
    } else if (table_start && table_lines >= 2) {
        emit_prose(*table_start);
        out.push_back({MdSegment::Kind::Table, text.substr(*table_start), {}});
    } else if (prose_start < text.size()) {
        // Also takes in a lone '|' line at the very end, which did not become a table.
        emit_prose(text.size());
    }
    return out;
}

// The comparison is exact, including case. A label not in the table is returned as it is, and that
// result is then a view into the caller's text.
std::string_view code_syntax_for_label(std::string_view label) {
    static constexpr std::pair<std::string_view, std::string_view> kSyntaxes[] = {
        {"jsx", "js"},  {"tsx", "ts"},      {"zsh", "sh"},      {"rust", "rs"},       {"bash", "sh"},
        {"yaml", "yml"}, {"shell", "sh"},   {"python", "py"},   {"console", "sh"},    {"markdown", "md"},
        {"javascript", "js"}, {"typescript", "ts"},
    };
    for (const auto& [from, to] : kSyntaxes)
        if (label == from) return to;
    return label;
}

namespace {

// Works on its arguments alone, so cached_prose can call it directly or on the worker. The hash is
// that of the slice as it came, while the layout is made from the linkified text; the two texts
// can differ, so the hash cannot be recomputed from `text`.
MdLaidOut lay_out_prose(std::string_view slice, std::uint64_t hash, const MdStyle& style) {
    MdLaidOut out{hash, style, linkify_text(slice), nullptr};
    out.layout = std::make_shared<const MdLayout>(layout_markdown(*out.text, style));
    return out;
}

// Hash, style, text and layout change together: a match of hash and style is what cached_prose
// takes as proof that the layout is current.
void keep_laid_out(MarkdownCache::Entry& entry, MdLaidOut laid_out) {
    entry.text_hash = laid_out.text_hash;
    entry.style = laid_out.style;
    entry.text = std::move(laid_out.text);
    entry.layout = std::move(laid_out.layout);
}

// The entry's layout, null while a long slice seen for the first time is
// laid out by the worker.
const MarkdownCache::Entry& cached_prose(MarkdownCache& cache, ImGuiID id, std::string_view slice,
                                         const MdStyle& style) {
    const std::uint64_t hash = text_hash(slice);
    MarkdownCache::Entry& entry = cache.entries[id];
    // Marks the entry as in use, or the next sweep in begin_markdown_frame would drop it.
    entry.drawn_in = cache.period;
    if (entry.layout_job) {
        platform::RecvResult<MdLaidOut> got = entry.layout_job->try_recv();
        // The slice or the style may have changed while the worker was busy. An answer for the
        // earlier ones is thrown away, and a new job can start below.
        if (got && got->text_hash == hash && got->style == style) keep_laid_out(entry, std::move(*got));
        // Any status but Empty means that this job will not be asked again, with or without a
        // result. Leaving it in place would block the next one.
        if (got.status != platform::RecvStatus::Empty) entry.layout_job.reset();
    }
    if (entry.layout && entry.text_hash == hash && entry.style == style) return entry;
    if (slice.size() > kMdWorkerLayoutBytes) {
        // One job at a time for each entry: a slice that keeps changing waits for the running job.
        // Until then the entry returned may still hold the layout of an earlier slice, which is
        // drawn meanwhile. The job gets its own copy of the slice, because the view need not last
        // until the worker runs.
        if (!entry.layout_job)
            entry.layout_job = core::spawn_job(
                [slice = std::string(slice), hash, style] { return lay_out_prose(slice, hash, style); },
                "markdown-layout");
        return entry;
    }
    // A streaming answer of megabytes is laid out again as it grows: the
    // old layout goes first, not after the new one is whole.
    entry.layout.reset();
    entry.text.reset();
    keep_laid_out(entry, lay_out_prose(slice, hash, style));
    return entry;
}

// Where a paragraph goes in a selection: its row, unset when not selectable.
struct RowPlace {
    const MdSelectable* selectable = nullptr;
    std::uint64_t row = 0;
    // Used for table cells: the place is that of the block, and each cell adds its index to the
    // row.
    RowPlace at(std::uint64_t offset) const { return {selectable, row + offset}; }
};

// Segment, block and cell of a row.
constexpr int kSegmentShift = 28, kBlockShift = 12;

// The row given to the selection and the row the runs are kept under must be the same one.
ui::DrawnText draw_runs(ui::Frame& f, const MdParagraph& p, float wrap, const RowPlace& place) {
    if (!place.selectable) return f.draw_text_runs(p.runs, wrap);
    ui::KeptSelection& kept = place.selectable->kept;
    ui::DrawnText drawn = f.selectable_text_runs(kept.selection, place.row, p.runs, wrap, {}, place.selectable->colour);
    kept.keep(place.row, p.runs);
    return drawn;
}

// Draws a paragraph at the cursor and returns the link clicked on it, if any.
std::optional<std::int32_t> draw_paragraph(ui::Frame& f, const MdParagraph& p, float wrap, const MdLayout& layout,
                                           const RowPlace& place) {
    // An empty paragraph still takes the height of one line, so that an empty block or cell yields
    // an item like the others.
    if (p.runs.empty()) {
        ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
        return std::nullopt;
    }
    const ui::DrawnText drawn = draw_runs(f, p, wrap, place);
    const bool window_hovered = ImGui::IsWindowHovered();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    std::optional<std::int32_t> clicked;
    for (const ui::TextPieceRect& piece : drawn.pieces) {
        // `marks` runs parallel to `runs`: the run index of a piece is valid for both, so a layout
        // must give every run a mark.
        if (p.marks[piece.run].is_struck) {
            const float y = (piece.rect.min.y + piece.rect.max.y) / 2;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(piece.rect.min.x, y), ImVec2(piece.rect.max.x, y),
                                                p.runs[piece.run].colour);
        }
        const std::int32_t link = p.marks[piece.run].link;
        // A negative index means no link. The check of the window keeps a link from reacting when
        // another window covers it.
        if (link < 0 || !window_hovered || !piece.rect.contains(mouse)) continue;
        f.set_cursor(ui::CursorIcon::PointingHand);
        // The address goes in as an argument, not as the format, because addresses may hold
        // percent signs, as in "%20".
        ImGui::SetTooltip("%s", layout.links[static_cast<std::size_t>(link)].c_str());
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = link;
    }
    return clicked;
}

// The width of the paragraph on a single line. A run whose size is not above 0 is measured at the
// body text size.
float paragraph_width(ui::Frame& f, const MdParagraph& p) {
    float width = 0;
    for (const ui::TextRun& run : p.runs)
        width += f.text_extent(run.family, run.size > 0 ? run.size : f.text_size(ui::TextStyle::Body), run.text).x;
    return width;
}

// The cells are measured first, since the column widths must be known before the first row can be
// placed. Cells lie row by row, so cell i belongs to column i % columns.
std::optional<std::int32_t> draw_table(ui::Frame& f, const MdBlock& b, const MdLayout& layout, bool light,
                                       const RowPlace& place) {
    // The division below needs at least one column.
    if (b.columns == 0) return std::nullopt;
    const std::size_t rows = b.cells.size() / b.columns;
    std::vector<float> widths(b.columns, 0);
    std::vector<float> cell_widths(b.cells.size());
    for (std::size_t i = 0; i < b.cells.size(); ++i) {
        cell_widths[i] = paragraph_width(f, b.cells[i]);
        widths[i % b.columns] = std::max(widths[i % b.columns], cell_widths[i]);
    }
    // One line of text with 4 pixels above and below. Every row has this height, which holds
    // because cells are drawn without wrapping.
    const float row_height = ImGui::GetTextLineHeight() + 2 * 4;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float total = 0;
    for (float w : widths) total += w + 2 * kCellPadding;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 rule = widgets::theme_colour(widgets::Token::rule_table, light);
    std::optional<std::int32_t> clicked;
    for (std::size_t r = 0; r < rows; ++r) {
        float x = origin.x;
        const float y = origin.y + static_cast<float>(r) * row_height;
        for (std::size_t c = 0; c < b.columns; ++c) {
            const MdParagraph& cell = b.cells[r * b.columns + c];
            const float slack = widths[c] - cell_widths[r * b.columns + c];
            // In a column 100 wide a cell of 40 has a slack of 60: it moves by 60 when aligned
            // right, by 30 when centred and not at all otherwise.
            const float shift = b.aligns[c] == MdAlign::Right ? slack : b.aligns[c] == MdAlign::Centre ? slack / 2 : 0;
            ImGui::SetCursorScreenPos(ImVec2(x + kCellPadding + shift, y + 4));
            // A drag takes the cell under the pointer, not the last one of its line.
            const std::optional<ui::TextSpot> focus =
                place.selectable ? place.selectable->kept.selection.focus : std::nullopt;
            if (auto link = draw_paragraph(f, cell, 0, layout, place.at(r * b.columns + c))) clicked = link;
            // `x` is the left edge of this cell, so a pointer left of it belongs to an earlier
            // column, and the focus read before this cell was drawn is put back. The first column
            // has no earlier one and keeps what it set.
            if (place.selectable && c > 0 && ImGui::GetMousePos().x < x) place.selectable->kept.selection.focus = focus;
            x += widths[c] + 2 * kCellPadding;
        }
        draw->AddLine(ImVec2(origin.x, y + row_height), ImVec2(origin.x + total, y + row_height), rule,
                      r == 0 ? 2.0f : 1.0f);
    }
    // Placing the cells moved the cursor about. One item over the whole table gives the
    // surrounding layout its true size, and is also the last item, whose bottom edge draw_block
    // reads.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(total, static_cast<float>(rows) * row_height));
    return clicked;
}

// A block one list level and one quote deep starts at 20 + 14 = 34. With two marker digits of 7
// pixels each it starts at 48, which leaves room for longer numbers.
float block_indent(ui::Frame& f, const MdStyle& style, const MdBlock& b) {
    const float digits = b.marker_digits > 0 ? b.marker_digits * f.text_extent(style.family, style.size, "0").x : 0;
    return b.list_depth * kListIndent + b.quote_depth * kQuoteIndent + digits;
}

std::optional<std::int32_t> draw_block(ui::Frame& f, const MdBlock& b, const MdLayout& layout, float left, float width,
                                       const MdStyle& style, const RowPlace& place) {
    const float indent = block_indent(f, style, b);
    const ImVec2 top(left + indent, ImGui::GetCursorScreenPos().y);
    const ImU32 weak = widgets::theme_colour(widgets::Token::text_secondary, style.light);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!b.marker.empty()) {
        const float marker_width = f.text_extent(style.family, style.size, b.marker).x;
        // The marker is placed to end 6 pixels before the text, so numbers of different length
        // line up on their right.
        const ImVec2 at(top.x - marker_width - 6, top.y);
        draw->AddText(f.font(style.family, style.size), style.size, at, weak, b.marker.c_str());
    }
    ImGui::SetCursorScreenPos(top);
    // Deep nesting in a narrow panel could bring the width to zero or below; 40 pixels are kept
    // for the text in any case.
    const float wrap = std::max(40.0f, width - indent);
    std::optional<std::int32_t> clicked;
    switch (b.kind) {
    case MdBlock::Kind::Rule:
        ImGui::Dummy(ImVec2(wrap, 9));
        draw->AddLine(ImVec2(top.x, top.y + 4), ImVec2(top.x + wrap, top.y + 4), weak);
        break;
    case MdBlock::Kind::Table: {
        ImGui::PushID(&b);
        clicked = draw_table(f, b, layout, style.light, place);
        ImGui::PopID();
        break;
    }
    case MdBlock::Kind::Code: {
        // Measured first so the fill goes under the text without splitting
        // the caller's draw list.
        const std::string& code = b.text.runs.empty() ? std::string() : b.text.runs.front().text;
        const ImVec2 extent = f.text_extent(ui::FontFamily::Monospace, style.size, code);
        // The fill is at least as wide as the block and grows with a longer line. The text has 8
        // pixels on each side and 4 above and below.
        const ImVec2 bottom(top.x + std::max(wrap, extent.x + 16), top.y + extent.y + 8);
        draw->AddRectFilled(top, bottom, palette(style.light).code_fill, 4);
        ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 4));
        clicked = draw_paragraph(f, b.text, 0, layout, place);
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(bottom.x - top.x, bottom.y - top.y));
        break;
    }
    default: clicked = draw_paragraph(f, b.text, wrap, layout, place);
    }
    // This is the lower edge of the last item, so every kind of block has to end with an item that
    // reaches its full height. The quote bars would stop short otherwise.
    const float bottom = ImGui::GetItemRectMax().y;
    for (int q = 0; q < b.quote_depth; ++q) {
        // Two quote levels outside a list put bars at 3 and 17 pixels from the left, and the text
        // at 28.
        const float x = left + b.list_depth * kListIndent + q * kQuoteIndent + 3;
        draw->AddRectFilled(ImVec2(x, top.y), ImVec2(x + 3, bottom), weak, 1.5f);
    }
    return clicked;
}

} // namespace

// Cached layouts are found by the current id stack and `index`, so both have to stay the same from
// frame to frame for a layout to be used again.
void render_md_prose(ui::Frame& f, MarkdownCache& cache, std::string_view slice, std::size_t index,
                     const MdStyle& style, const MdSelectable* selectable) {
    if (is_blank(slice)) return;
    ImGui::PushID("md_prose");
    ImGui::PushID(static_cast<int>(index));
    const MarkdownCache::Entry& entry = cached_prose(cache, ImGui::GetID("layout"), slice, style);
    // These copies keep the layout and its text alive through drawing and the click below,
    // whatever happens to the cache entry.
    const std::shared_ptr<const MdLayout> layout = entry.layout;
    const std::shared_ptr<const std::string> linkified = entry.text;
    // The first layout is still with the worker: nothing is drawn and no height is taken. Both ids
    // have to be popped here too.
    if (!layout) {
        ImGui::PopID();
        ImGui::PopID();
        return;
    }
    const float left = ImGui::GetCursorScreenPos().x;
    const float width = ImGui::GetContentRegionAvail().x;
    std::optional<std::int32_t> clicked;
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < layout->blocks.size(); ++i) {
        if (i > 0 && !layout->blocks[i].is_tight) ImGui::Dummy(ImVec2(0, kBlockGap));
        // Segment 2, block 3, cell 5 gives 2 * 2^28 + 3 * 2^12 + 5 = 536883205 above `first_row`.
        // Rows stay distinct and in reading order as long as a block has at most 4096 cells and a
        // segment at most 65536 blocks.
        const RowPlace place{selectable, selectable ? selectable->first_row + (std::uint64_t{index} << kSegmentShift) +
                                                          (std::uint64_t{i} << kBlockShift)
                                                    : 0};
        if (auto link = draw_block(f, layout->blocks[i], *layout, left, width, style, place)) clicked = link;
        // Indented blocks leave the cursor elsewhere; the next one measures its indentation from
        // the same left edge.
        ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    }
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopID();
    // Done after drawing, with the id stack as the caller left it. The text passed on is the
    // linkified one the layout was made from, which the link rules compare with the address.
    if (clicked) route_clicked_link(f, *linkified, layout->links[static_cast<std::size_t>(*clicked)]);
}

namespace {

constexpr const char* kCopyGlyph = "🗐";
constexpr const char* kCopiedGlyph = "✓";

// The copy glyph lies past the font's lookup tables, where every measure
// scans the font's glyphs; a frame with hundreds of code blocks measures it
// once (fonts change only between frames).
ImVec2 copy_glyph_extent(ui::Frame& f, bool copied) {
    struct Measured {
        // No frame has this number, so the first use measures.
        int frame = -1;
        ImFont* font = nullptr;
        ImVec2 copy, copied;
    };
    Measured& m = f.memory<Measured>(ImHashStr("md_copy_glyph_extent"));
    ImFont* font = f.font(ui::FontFamily::Proportional, 13);
    if (m.frame != ImGui::GetFrameCount() || m.font != font)
        m = {ImGui::GetFrameCount(), font, f.text_extent(ui::FontFamily::Proportional, 13, kCopyGlyph),
             f.text_extent(ui::FontFamily::Proportional, 13, kCopiedGlyph)};
    return copied ? m.copied : m.copy;
}

} // namespace

// `id` must be the same in every frame and belong to one button: the time of the last copy and the
// hover flag are remembered under it.
bool draw_copy_code_button(ui::Frame& f, std::string_view body, ImGuiID id, bool light) {
    const Palette colours = palette(light);
    const double* copied_at = f.find_memory<double>(id);
    // Decided before the click is read, so the check mark appears from the next frame on and stays
    // for 1.5 seconds.
    const bool copied = copied_at && f.time() - *copied_at < kCopiedShowSecs;
    const char* glyph = copied ? kCopiedGlyph : kCopyGlyph;
    ImFont* font = f.font(ui::FontFamily::Proportional, 13);
    const ImVec2 size = copy_glyph_extent(f, copied);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(id));
    const bool clicked = ImGui::InvisibleButton("copy", size);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(font, 13, at, copied ? colours.copied : colours.label, glyph);
    // A key derived from `id` keeps this flag apart from the copy time, which is stored under `id`
    // itself.
    bool& was_hovered = f.memory<bool>(ImHashStr("copy_hovered", 0, id));
    if (hovered) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        // Above the glyph and ending at its right edge, so it stays inside
        // a narrow window; a new tooltip is measured in one frame and shown
        // in the next.
        tooltip_left_of(ImVec2(at.x + size.x, at.y - 4), "Copy code");
        // Asked for only as the pointer arrives; asking in every hovered frame would redraw
        // without end.
        if (!was_hovered) f.request_repaint();
        if (!copied)
            draw->AddRectFilled(ImVec2(at.x - 2, at.y - 2), ImVec2(at.x + size.x + 2, at.y + size.y + 2),
                                widgets::theme_colour(widgets::Token::shadow_code), 3);
    }
    was_hovered = hovered;
    if (clicked) {
        f.copy_text(std::string(body));
        f.memory<double>(id) = f.time();
    }
    // Without input no frame would come to take the check mark away. Asking every 100 ms while it
    // shows brings the copy glyph back soon after its time is over.
    if (copied) f.request_repaint_after(std::chrono::milliseconds(100));
    return clicked;
}

namespace {

void draw_code_header(ui::Frame& f, std::string_view label, std::string_view body, std::size_t index, bool light) {
    const float row_height = ImGui::GetFrameHeight();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    if (!label.empty()) {
        const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 11, label);
        ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, 11), 11,
                                            ImVec2(top.x, top.y + (row_height - extent.y) / 2), palette(light).label,
                                            label.data(), label.data() + label.size());
    }
    // The resting glyph is measured even while the check mark shows, so the button does not move
    // when the glyph changes.
    const ImVec2 glyph = copy_glyph_extent(f, false);
    ImGui::SetCursorScreenPos(ImVec2(top.x + width - glyph.x - 2, top.y + (row_height - glyph.y) / 2));
    ImGui::PushID("md_copy");
    const ImGuiID copy_id = index_id(index);
    ImGui::PopID();
    draw_copy_code_button(f, body, copy_id, light);
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, row_height));
}

// Sizes come out between 11 and 19: a style size of 14 stays 14, 10 becomes 11 and 24 becomes 19.
float code_text_size(const MdStyle& style) { return std::clamp(style.size + 1, 12.0f, 20.0f) - 1; }
constexpr ImVec2 kCodeFieldPad(2, 2);

struct CodeBodySize {
    ImVec2 field;  // the read-only field, as wide as its longest line
    float height;  // with the sideways scroll bar when the field is wider than the block
};
// The body's text measured once a frame, for the frame around it and for the field.
ImVec2 code_extent(ui::Frame& f, std::string_view body, const MdStyle& style) {
    // Has to use the same font and size as draw_code_body, or the painted lines would not fit the
    // field.
    return f.text_extent(ui::FontFamily::Monospace, code_text_size(style), body);
}
CodeBodySize code_body_size(ImVec2 extent, float width) {
    // Slack below the last line keeps the field's own scroll bar away.
    const ImVec2 field(std::max(width, extent.x + 2 * kCodeFieldPad.x + 8), extent.y + 2 * kCodeFieldPad.y + 6);
    // In a block 400 wide, text 500 wide makes a field of 512 and adds the height of the scroll
    // bar. Text 300 wide leaves the field at 400, with no bar.
    return {field, field.y + (field.x > width ? ImGui::GetStyle().ScrollbarSize : 0)};
}

// The same body under two syntaxes needs two sets of runs, so both go into the key. Without the
// multiplication a body "js" labelled js and a body "py" labelled py would both cancel out to 0.
std::uint64_t code_key(std::uint64_t body_hash, std::string_view syntax) {
    return body_hash ^ (text_hash(syntax) * 0x9E3779B97F4A7C15ull);
}

// `runs` is taken by value because a caller passes a value that lives in `cache.code_runs`, the
// map this function erases from and writes to. A use count of 2 means the map and this entry; with
// more, another holder still needs the runs.
void keep_code_runs(MarkdownCache& cache, MarkdownCache::Entry& entry, CodeRuns runs, std::uint64_t key) {
    // The runs of the form this block had before are only this block's: they go.
    if (auto old = cache.code_runs.find(entry.code_for);
        old != cache.code_runs.end() && old->second == entry.code && entry.code.use_count() == 2)
        cache.code_runs.erase(old);
    entry.code = runs;
    entry.code_for = key;
    cache.code_runs[key] = std::move(runs);
}

// The runs the body has by now. A job answered is taken; a body without
// runs of its own form gets them from another block with the same text or
// asks the worker, no sooner than kCodeRetokenizeInterval after this block's
// last ask, so a block that streams is tokenized a few times a second.
const syntax::HighlightedText* code_runs(MarkdownCache& cache, MarkdownCache::Entry& entry, std::string_view syntax) {
    if (entry.code_job) {
        platform::RecvResult<CodeRuns> got = entry.code_job->try_recv();
        // Stored under the key the job was started for, since the body may have changed meanwhile.
        // Runs for an earlier form are still worth keeping: draw_code_body colours the lines that
        // match.
        if (got) keep_code_runs(cache, entry, std::move(*got), entry.code_job_for);
        if (got.status != platform::RecvStatus::Empty) entry.code_job.reset();
    }
    // Relies on cached_code_body having set the hash for this frame's body.
    const std::uint64_t key = code_key(entry.text_hash, syntax);
    if (entry.code_for == key && entry.code) return entry.code.get();
    if (auto it = cache.code_runs.find(key); it != cache.code_runs.end()) {
        keep_code_runs(cache, entry, it->second, key);
        return entry.code.get();
    }
    // One job at a time for each block. A syntax without a scope is not sent to the worker, so its
    // text stays in the plain colour.
    if (entry.code_job || syntax::scope_for_language(syntax).empty()) return entry.code.get();
    const platform::SteadyTime now = (cache.clock ? *cache.clock : platform::steady_clock()).now();
    // The wait applies only once there are runs to show, so a new block is sent to the worker at
    // once.
    if (entry.code && now - entry.code_job_started < kCodeRetokenizeInterval) {
        // Asks for a frame when the rest of the interval is over, in case no other event brings
        // one. Rounding up keeps that frame from coming a fraction of a millisecond early and
        // finding the interval still running.
        core::request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(kCodeRetokenizeInterval -
                                                                                (now - entry.code_job_started)));
        return entry.code.get();
    }
    // The runs so far go along with the new text, and remain the ones drawn until the job answers.
    entry.code_job = start_code_highlight(entry.text, std::string(syntax), entry.code);
    entry.code_job_for = key;
    entry.code_job_started = now;
    return entry.code.get();
}

// A read-only field so the user can select a part of it, its own text
// transparent under the highlighted lines painted on it. Long lines scroll
// sideways.
void draw_code_body(ui::Frame& f, MarkdownCache& cache, MarkdownCache::Entry& entry, std::string_view syntax,
                    std::size_t index, const MdStyle& style, ImVec2 extent) {
    const std::string& body = *entry.text;
    const syntax::HighlightedText* code = code_runs(cache, entry, syntax);
    const float width = ImGui::GetContentRegionAvail().x;
    const CodeBodySize size = code_body_size(extent, width);
    const float text_size = code_text_size(style);
    ImFont* font = f.font(ui::FontFamily::Monospace, text_size);
    // The field lays out its text in this font and the line height below is taken from it; both
    // must agree with the painted lines for a selection to cover the right characters.
    ImGui::PushFont(font);
    ImGui::PushID("md_code");
    ImGui::PushID(static_cast<int>(index));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("scroll", ImVec2(width, size.height), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleVar();
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kCodeFieldPad);
    // Read-only: the toolkit never writes through the pointer.
    ImGui::InputTextMultiline("##body", const_cast<char*>(body.c_str()), body.size() + 1, size.field,
                              ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
    // Taken from the field as placed in this frame, so the painted lines move along when the area
    // is scrolled sideways.
    const ImVec2 origin(ImGui::GetItemRectMin().x + kCodeFieldPad.x, ImGui::GetItemRectMin().y + kCodeFieldPad.y);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const float line_height = ImGui::GetTextLineHeight();
    const float clip_top = d.GetClipRectMin().y, clip_bottom = d.GetClipRectMax().y;
    const ImU32 plain = widgets::theme_colour(widgets::Token::text_primary, style.light);
    const syntax::CodeScheme scheme = style.light ? syntax::CodeScheme::Light : syntax::CodeScheme::Dark;
    // Runs made for an earlier form of the body colour the lines that are as they were.
    std::size_t at = 0;
    // The bound includes the size itself, so a body ending in a newline gets its last, empty line.
    // For "a", newline, "b" the starts are 0 and 2, then npos ends the loop.
    for (std::size_t i = 0; at != std::string::npos && at <= body.size(); ++i) {
        const std::size_t nl = body.find('\n', at);
        const float y = origin.y + static_cast<float>(i) * line_height;
        if (y > clip_bottom) break;
        // Lines above the visible part are skipped but still counted, since `i` gives both the
        // height on screen and the index into the runs.
        if (y + line_height >= clip_top) {
            std::string_view line = std::string_view(body).substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.ends_with('\r')) line.remove_suffix(1);
            // A line takes its colours only if the runs have it, it lies before `stale_from` and
            // its text is the same; otherwise the runs could belong to other characters. Any other
            // line is painted plain.
            if (code && i < code->lines.size() && i < code->stale_from && code->lines[i] == line)
                code_view::paint_code_line(d, font, text_size, ImVec2(origin.x, y), line, code->runs[i], plain, scheme);
            else
                d.AddText(font, text_size, ImVec2(origin.x, y), plain, line.data(), line.data() + line.size());
        }
        at = nl == std::string::npos ? nl : nl + 1;
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopFont();
}

// The extra id keeps code entries apart from the prose entries that share the map. When the body
// changes, the runs in the entry stay, so a growing block does not lose its colours until new ones
// arrive.
MarkdownCache::Entry& cached_code_body(MarkdownCache& cache, std::string_view body, std::size_t index) {
    ImGui::PushID("md_code_body");
    const ImGuiID id = index_id(index);
    ImGui::PopID();
    const std::uint64_t hash = text_hash(body);
    MarkdownCache::Entry& entry = cache.entries[id];
    entry.drawn_in = cache.period;
    if (!entry.text || entry.text_hash != hash) {
        entry.text_hash = hash;
        // The entry owns a copy, as `body` is a view into the caller's text; it is shared so the
        // highlighting job can be given the same text.
        entry.text = std::make_shared<const std::string>(body);
        entry.layout.reset();
    }
    return entry;
}

void draw_code_entry(ui::Frame& f, MarkdownCache& cache, MarkdownCache::Entry& entry, std::string_view label,
                     std::size_t index, const MdStyle& style, ImVec2 extent) {
    ImGui::BeginGroup();
    draw_code_header(f, label, *entry.text, index, style.light);
    // These 2 pixels are counted in the height that draw_framed_code works out.
    ImGui::Dummy(ImVec2(0, 2));
    draw_code_body(f, cache, entry, code_syntax_for_label(label), index, style, extent);
    ImGui::EndGroup();
}

} // namespace

void draw_code_block(ui::Frame& f, MarkdownCache& cache, std::string_view label, std::string_view body,
                     std::size_t index, const MdStyle& style) {
    MarkdownCache::Entry& entry = cached_code_body(cache, body, index);
    draw_code_entry(f, cache, entry, label, index, style, code_extent(f, *entry.text, style));
}

namespace {

// Wide tables scroll sideways instead of squeezing the panel. The area
// takes its height from the last frame, so a change of height asks for one
// more frame.
void draw_table_segment(ui::Frame& f, MarkdownCache& cache, std::string_view slice, std::size_t index,
                        const MdStyle& style, const MdSelectable* selectable) {
    ImGui::PushID("md_table");
    const ImGuiID id = index_id(index);
    ImGui::PopID();
    ImGui::BeginChild(id, ImVec2(ImGui::GetContentRegionAvail().x, 0), ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_HorizontalScrollbar);
    render_md_prose(f, cache, slice, index, style, selectable);
    // With the content drawn, the cursor's height inside the area tells how tall the table is in
    // this frame.
    const float content = ImGui::GetCursorPosY();
    ImGui::EndChild();
    float& last = f.memory<float>(id);
    if (last != content) f.request_repaint();
    last = content;
}

// The frame is measured first and painted under the content.
void draw_framed_code(ui::Frame& f, MarkdownCache& cache, std::string_view label, std::string_view body,
                      std::size_t index, const MdStyle& style) {
    const ImVec2 margin_lt(12, 6), margin_rb(12, 10);
    const Palette colours = palette(style.light);
    ImGui::Dummy(ImVec2(0, 2));
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float inner = width - margin_lt.x - margin_rb.x;
    MarkdownCache::Entry& entry = cached_code_body(cache, body, index);
    const ImVec2 extent = code_extent(f, *entry.text, style);
    // Has to add up to what draw_code_entry draws: the header row, the gap of 2 and the body,
    // between margins of 6 and 10. The child below has no scroll bar, so anything beyond this
    // would be cut off.
    const float height = margin_lt.y + ImGui::GetFrameHeight() + 2 + code_body_size(extent, inner).height + margin_rb.y;
    // Out of sight a block keeps its place and its runs coming but submits no
    // widgets (the toolkit would skip them there anyway): an answer's frame
    // pays for the blocks it shows.
    if (!ImGui::IsRectVisible(top, ImVec2(top.x + width, top.y + height))) {
        // Called for its effect: it takes the answer of a finished job and may start another. The
        // result is of no use here, as nothing is painted.
        code_runs(cache, entry, code_syntax_for_label(label));
        ImGui::Dummy(ImVec2(width, height));
        return;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(top, ImVec2(top.x + width, top.y + height), colours.code_fill, 6);
    draw->AddRect(top, ImVec2(top.x + width, top.y + height), colours.code_border, 6);
    ImGui::SetCursorScreenPos(ImVec2(top.x + margin_lt.x, top.y + margin_lt.y));
    ImGui::PushID("md_code_frame");
    const ImGuiID frame_id = index_id(index);
    ImGui::PopID();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(frame_id, ImVec2(inner, height - margin_lt.y - margin_rb.y), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    // The height above counts no item spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    draw_code_entry(f, cache, entry, label, index, style, extent);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    // The child took only the inner part. One item over the whole frame, margins included, makes
    // what follows start below the border.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, height));
}

} // namespace

// To be called once a frame, as the sweep is timed by counting calls.
void begin_markdown_frame(MarkdownCache& cache) {
    if (++cache.frames % kMarkdownSweepFrames != 0) return;
    // An entry goes if it was not drawn since the last sweep. In period 3, one marked 2 is
    // dropped, while one marked 3 stays until the next sweep at least.
    std::erase_if(cache.entries, [&](const auto& entry) { return entry.second.drawn_in != cache.period; });
    // Comes after the entries, because dropping those releases their share of the runs. A use
    // count of 1 then means that the map is the only holder left.
    std::erase_if(cache.code_runs, [](const auto& runs) { return runs.second.use_count() == 1; });
    ++cache.period;
}

// The text is split anew in each frame, and a segment's index ties it to its cached layout. Text
// added at the end leaves the indexes of earlier segments as they were, so these are not laid out
// again. Two texts drawn in one window need different ids on the stack, or they would share
// entries and replace each other's layouts.
void render_agent_markdown(ui::Frame& f, MarkdownCache& cache, std::string_view text, const MdStyle& style,
                           const MdSelectable* selectable) {
    const std::vector<MdSegment> segments = segment_markdown(text);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const MdSegment& s = segments[i];
        if (s.kind == MdSegment::Kind::Prose) {
            render_md_prose(f, cache, s.text, i, style, selectable);
        } else if (s.kind == MdSegment::Kind::Table) {
            draw_table_segment(f, cache, s.text, i, style, selectable);
        } else {
            std::string_view body = s.text;
            // Removes the newline before the closing fence, which would show as an empty last
            // line. Just one is taken, so blank lines that belong to the code remain.
            if (body.ends_with('\n')) body.remove_suffix(1);
            draw_framed_code(f, cache, s.label, body, i, style);
            ImGui::Dummy(ImVec2(0, 2));
        }
    }
}

} // namespace qov::markdown_view

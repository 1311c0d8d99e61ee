// ui/src/text_runs.cpp
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <utf8proc.h>

#include "imgui_internal.h"
#include "ui/src/text_layout.hpp"
#include "ui/src/ui_state.hpp"
#include "platform/src/text.hpp"

namespace qov::ui {
namespace {

// Pieces are at most this long, so a word or line of megabytes is painted
// and hit-tested only where it is on screen.
constexpr std::size_t kPieceBytes = 256;
// Fewer bytes than a line of text holds, so a paragraph's pieces seldom outgrow what is kept for them.
constexpr std::size_t kBytesPerLineGuess = 64;

// The end of the longest piece of [begin, end) within kPieceBytes, on a
// character boundary.
std::size_t piece_end(std::string_view text, std::size_t begin, std::size_t end) {
    if (end - begin <= kPieceBytes) return end;
    std::size_t cut = begin + kPieceBytes;
    while (cut > begin + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

class LineBuilder {
public:
    LineBuilder(std::span<const TextRun> runs, std::span<const float> heights, float wrap, const MeasureText& measure)
        : runs_(runs), heights_(heights), wrap_(wrap), measure_(measure) {
        // About a piece per run and one more per line.
        std::size_t bytes = 0;
        for (const TextRun& run : runs) bytes += run.text.size();
        layout_.pieces.reserve(runs.size() + bytes / kBytesPerLineGuess + 1);
    }

    float x() const { return x_; }
    bool fits(float width) const { return wrap_ <= 0 || x_ + width <= wrap_; }
    bool at_line_start() const { return line_first_ == layout_.pieces.size(); }
    bool after_wrap() const { return after_wrap_; }

    // Bytes [begin, end) of the run, `width` wide, at the end of the line.
    void place(std::size_t run, std::size_t begin, std::size_t end, float width) {
        line_height_ = std::max(line_height_, heights_[run]);
        after_wrap_ = false;
        if (end - begin > kPieceBytes) {
            const std::string_view text(runs_[run].text);
            for (std::size_t cut; begin < end; begin = cut) {
                cut = piece_end(text, begin, end);
                add_piece(run, begin, cut, measure_(run, text.substr(begin, cut - begin)));
            }
            return;
        }
        if (!layout_.pieces.empty() && !at_line_start()) {
            RunPiece& last = layout_.pieces.back();
            if (last.run == run && last.end == begin && end - last.begin <= kPieceBytes) {
                last.end = end;
                last.width += width;
                x_ += width;
                return;
            }
        }
        add_piece(run, begin, end, width);
    }

    void new_line(std::size_t run_for_empty_line, bool wrapped) {
        after_wrap_ = wrapped;
        if (at_line_start() && run_for_empty_line < heights_.size())
            line_height_ = std::max(line_height_, heights_[run_for_empty_line]);
        for (std::size_t i = line_first_; i < layout_.pieces.size(); ++i) {
            RunPiece& piece = layout_.pieces[i];
            piece.pos.y = top_ + line_height_ - heights_[piece.run];
        }
        layout_.size.x = std::max(layout_.size.x, x_);
        top_ += line_height_;
        line_height_ = 0;
        x_ = 0;
        line_first_ = layout_.pieces.size();
    }

    RunLayout finish(std::size_t last_run) {
        if (!at_line_start() || top_ == 0) new_line(last_run, false);
        layout_.size.y = top_;
        return std::move(layout_);
    }

private:
    void add_piece(std::size_t run, std::size_t begin, std::size_t end, float width) {
        layout_.pieces.push_back(RunPiece{run, begin, end, ImVec2(x_, 0), width});
        x_ += width;
    }

    std::span<const TextRun> runs_;
    std::span<const float> heights_;
    float wrap_;
    const MeasureText& measure_;
    RunLayout layout_;
    float x_ = 0, top_ = 0, line_height_ = 0;
    std::size_t line_first_ = 0;
    bool after_wrap_ = false;
};

// A word wider than a whole line is cut between characters; each character
// is measured once, so a word of megabytes costs its length.
void place_long_word(LineBuilder& line, std::size_t run, std::string_view text, std::size_t begin,
                     std::size_t end, const MeasureText& measure) {
    while (begin < end) {
        std::size_t cut = platform::next_utf8_char(text, begin);
        float width = measure(run, text.substr(begin, cut - begin));
        while (cut < end) {
            const std::size_t further = platform::next_utf8_char(text, cut);
            const float advance = measure(run, text.substr(cut, further - cut));
            if (!line.fits(width + advance)) break;
            width += advance;
            cut = further;
        }
        line.place(run, begin, cut, width);
        begin = cut;
        if (begin < end) line.new_line(run, true);
    }
}

} // namespace

RunLayout layout_text_runs(std::span<const TextRun> runs, std::span<const float> line_heights,
                           float wrap_width, const MeasureText& measure) {
    LineBuilder line(runs, line_heights, wrap_width, measure);
    // Blanks wait for the next word: at a break they vanish instead of
    // widening the line or indenting the next one.
    struct Blank { std::size_t run = 0, begin = 0, end = 0; float width = 0; bool present = false; };
    Blank blank;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::string_view text = runs[r].text;
        std::size_t at = 0;
        while (at < text.size()) {
            if (text[at] == '\n') {
                blank = Blank{};
                line.new_line(r, false);
                ++at;
                continue;
            }
            // Blanks on a terminal's cells stand where the terminal put them,
            // coloured or not: the runs come wrapped already.
            const bool on_cells = runs[r].cell_width > 0 && runs[r].cells > 0;
            bool is_blank = text[at] == ' ' && !on_cells;
            std::size_t end = at;
            while (end < text.size() && text[end] != '\n' && (text[end] == ' ') == (text[at] == ' ')) ++end;
            float width = measure(r, text.substr(at, end - at));
            if (is_blank) {
                if (!(line.at_line_start() && line.after_wrap())) blank = Blank{r, at, end, width, true};
                at = end;
                continue;
            }
            float before = blank.width;
            if (!line.fits(before + width) && !line.at_line_start()) {
                blank = Blank{};
                line.new_line(r, true);
            }
            if (blank.present && line.fits(blank.width)) line.place(blank.run, blank.begin, blank.end, blank.width);
            blank = Blank{};
            if (line.fits(width)) line.place(r, at, end, width);
            else place_long_word(line, r, text, at, end, measure);
            at = end;
        }
    }
    return line.finish(runs.empty() ? 0 : runs.size() - 1);
}

namespace {

// The slant of italic text: the top of a line leans this far right per
// point of height.
constexpr float kItalicSlant = 0.2f;
// Thickened monospace text is drawn twice, this fraction of its size apart.
constexpr float kBoldOffset = 0.06f;

// The toolkit's width of `text` (one line), its advances read straight from
// the font's table: layout measures every word, and the toolkit's own
// measure calls out once per character. Summed in the same order, so the
// width is the toolkit's to the bit.
float line_width(const ImFont& font, float size, std::string_view text) {
    const float scale = size / font.FontSize;
    const float* advances = font.IndexAdvanceX.Data;
    const unsigned indexed = static_cast<unsigned>(font.IndexAdvanceX.Size);
    const char* at = text.data();
    const char* const end = at + text.size();
    float width = 0;
    while (at < end) {
        unsigned c = static_cast<unsigned char>(*at);
        if (c < 0x80) ++at;
        else at += ImTextCharFromUtf8(&c, at, end);
        if (c < 32) {
            if (c == '\n') return font.CalcTextSizeA(size, FLT_MAX, 0, text.data(), end).x;
            if (c == '\r') continue;
        }
        width += (c < indexed ? advances[c] : qov_char_advance(&font, c)) * scale;
    }
    return std::max(0.0f, width);
}

struct RunFace {
    ImFont* font = nullptr;
    std::size_t start = 0;  // the run's paragraph offset
    float cell_share = 0;   // points per spacing character on a cell grid, else 0
};

// A combining mark, a variation selector or a joiner: on a cell grid it
// takes no cell and is drawn over the character before it.
bool is_zero_width(unsigned c) {
    if (c < 0x300) return false;
    const auto ch = static_cast<utf8proc_int32_t>(c);
    return utf8proc_charwidth(ch) == 0 && utf8proc_category(ch) != UTF8PROC_CATEGORY_CN;
}

// Characters of `text` that take cells of their own.
std::size_t spacing_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        unsigned c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) ++at;
        else at += static_cast<std::size_t>(ImTextCharFromUtf8(&c, text.data() + at, text.data() + text.size()));
        count += !is_zero_width(c);
    }
    return count;
}

struct PlacedRuns {
    std::span<const RunFace> faces;
    std::span<const float> sizes;
    std::shared_ptr<const RunLayout> kept;  // a long paragraph's, kept between frames
    RunLayout own;                          // any other's, laid out for this frame
    ImVec2 origin;

    const RunLayout& layout() const { return kept ? *kept : own; }
    float width(std::size_t run, std::string_view text) const {
        if (faces[run].cell_share > 0) return faces[run].cell_share * static_cast<float>(spacing_count(text));
        return glyph_width(run, text);
    }
    float glyph_width(std::size_t run, std::string_view text) const {
        return line_width(*faces[run].font, sizes[run], text);
    }
    Rect piece_rect(const RunPiece& piece) const {
        const ImVec2 min(origin.x + piece.pos.x, origin.y + piece.pos.y);
        return Rect{min, ImVec2(min.x + piece.width, min.y + sizes[piece.run])};
    }
};

// Paragraphs of at least this many bytes keep their layout between frames.
constexpr std::size_t kKeptLayoutBytes = 16 * 1024;
// Bytes of each end of a run that its key holds.
constexpr std::size_t kKeySample = 32;

template <class T>
void append_bytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// What the layout depends on: the width, each run's font, size and cell
// share, and its text, named by where it lives, its length and its ends. A
// paragraph drawn again from the same strings finds its layout without
// reading them whole.
std::string layout_key(const PlacedRuns& placed, std::span<const TextRun> runs, float wrap_width) {
    std::string key;
    append_bytes(key, wrap_width);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::string& text = runs[r].text;
        append_bytes(key, placed.faces[r].font);
        append_bytes(key, placed.sizes[r]);
        append_bytes(key, placed.faces[r].cell_share);
        append_bytes(key, text.data());
        append_bytes(key, text.size());
        const std::size_t sample = std::min(text.size(), kKeySample);
        key.append(text, 0, sample);
        key.append(text, text.size() - sample, sample);
    }
    return key;
}

std::shared_ptr<const RunLayout> kept_layout(detail::UiState& state, std::string key,
                                             const std::function<RunLayout()>& lay_out) {
    auto [found, is_new] = state.kept_layouts.try_emplace(std::move(key));
    if (is_new) found->second.layout = std::make_shared<const RunLayout>(lay_out());
    found->second.drawn_in = ImGui::GetFrameCount();
    return found->second.layout;
}

// A frame places thousands of paragraphs, one at a time: their faces and
// sizes share two vectors that keep their room, up to kKeptRoomRuns runs.
struct PlacementRoom {
    std::vector<RunFace> faces;
    std::vector<float> sizes;
};
thread_local PlacementRoom placement_room;
constexpr std::size_t kKeptRoomRuns = 4096;

// The placement holds views of placement_room until the next paragraph's.
PlacedRuns place_runs(Frame& f, detail::UiState& state, std::span<const TextRun> runs, float wrap_width) {
    std::vector<RunFace>& faces = placement_room.faces;
    std::vector<float>& sizes = placement_room.sizes;
    if (faces.capacity() > kKeptRoomRuns && runs.size() <= kKeptRoomRuns) placement_room = PlacementRoom{};
    faces.clear();
    sizes.clear();
    std::size_t start = 0;
    // Runs side by side mostly share a face: it is looked up once for them.
    FontFamily last_family{};
    float last_size = -1;
    ImFont* last_font = nullptr;
    for (const TextRun& run : runs) {
        const float size = run.size > 0 ? run.size : f.text_size(TextStyle::Body);
        const FontFamily family = run.bold && run.family == FontFamily::Proportional ? FontFamily::Bold : run.family;
        if (!last_font || family != last_family || size != last_size)
            last_font = f.font(family, size), last_family = family, last_size = size;
        const bool on_cells = run.cell_width > 0 && run.cells > 0;
        const std::size_t chars = on_cells ? std::max<std::size_t>(spacing_count(run.text), 1) : 0;
        sizes.push_back(size);
        faces.push_back(RunFace{last_font, start, chars > 0 ? run.cell_width * run.cells / static_cast<float>(chars) : 0});
        start += run.text.size();
    }
    PlacedRuns placed;
    placed.faces = faces;
    placed.sizes = sizes;
    auto lay_out = [&] {
        return layout_text_runs(runs, placed.sizes, wrap_width,
                                [&](std::size_t r, std::string_view text) { return placed.width(r, text); });
    };
    if (start >= kKeptLayoutBytes) placed.kept = kept_layout(state, layout_key(placed, runs, wrap_width), lay_out);
    else placed.own = lay_out();
    placed.origin = ImGui::GetCursorScreenPos();
    return placed;
}

// Paints `colour` behind the paragraph bytes [begin, end) where they meet
// the piece.
void paint_background(ImDrawList& draw, const PlacedRuns& placed, std::span<const TextRun> runs,
                      const RunPiece& piece, std::size_t begin, std::size_t end, ImU32 colour) {
    const std::size_t start = placed.faces[piece.run].start;
    const std::size_t from = std::max(begin, start + piece.begin), to = std::min(end, start + piece.end);
    if (from >= to) return;
    const std::string_view text(runs[piece.run].text);
    const float left = placed.width(piece.run, text.substr(piece.begin, from - start - piece.begin));
    const float right = left + placed.width(piece.run, text.substr(from - start, to - from));
    const ImVec2 min(placed.origin.x + piece.pos.x, placed.origin.y + piece.pos.y);
    draw.AddRectFilled(ImVec2(min.x + left, min.y), ImVec2(min.x + right, min.y + placed.sizes[piece.run]), colour);
}

// Text on a cell grid, each character within its share of the cells: a
// glyph from a fallback face narrower than its share is centred in it, one
// wider (a pictograph) drawn smaller to fit, and a mark drawn over the
// character before it, as a terminal draws them.
void add_cell_text(ImDrawList& draw, ImFont* font, float size, ImVec2 at, float share, ImU32 colour,
                   std::string_view text) {
    const float scale = size / font->FontSize;
    float x = at.x;
    ImVec2 base = at;
    float base_size = size;
    for (std::size_t i = 0; i < text.size();) {
        unsigned c = static_cast<unsigned char>(text[i]);
        const std::size_t length =
            c < 0x80 ? 1 : static_cast<std::size_t>(ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size()));
        const char* begin = text.data() + i;
        i += std::max<std::size_t>(length, 1);
        if (is_zero_width(c)) {
            draw.AddText(font, base_size, base, colour, begin, text.data() + i);
            continue;
        }
        const float glyph = qov_char_advance(font, static_cast<ImWchar>(c)) * scale;
        base = ImVec2(x, at.y);
        base_size = size;
        if (glyph > share + 0.5f) {
            base_size = size * share / glyph;
            base.y += (size - base_size) / 2;
        } else if (glyph < share) {
            base.x += std::floor((share - glyph) / 2);
        }
        draw.AddText(font, base_size, base, colour, begin, text.data() + i);
        x += share;
    }
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void paint_text(ImDrawList& draw, const PlacedRuns& placed, const TextRun& run, const RunPiece& piece) {
    ImFont* font = placed.faces[piece.run].font;
    const float size = placed.sizes[piece.run];
    const ImVec2 at(placed.origin.x + piece.pos.x, placed.origin.y + piece.pos.y);
    const char* begin = run.text.data() + piece.begin;
    const char* end = run.text.data() + piece.end;
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    const float share = placed.faces[piece.run].cell_share;
    const auto add_text = [&](ImVec2 pos) {
        if (share > 0 && !is_ascii(text)) add_cell_text(draw, font, size, pos, share, run.colour, text);
        else draw.AddText(font, size, pos, run.colour, begin, end);
    };
    const int first_vertex = draw.VtxBuffer.Size;
    add_text(at);
    if (run.underline) {
        const float y = std::floor(at.y + size) - 0.5f;
        draw.AddLine(ImVec2(at.x, y), ImVec2(at.x + piece.width, y), run.colour, 1.0f);
    }
    if (run.bold && run.family != FontFamily::Proportional)
        // The toolkit puts text on whole points: less would draw on the same spot.
        add_text(ImVec2(at.x + std::max(1.0f, size * kBoldOffset), at.y));
    const ImVec2 pos = at;
    if (!run.italic) return;
    const float bottom = pos.y + size;
    for (int v = first_vertex; v < draw.VtxBuffer.Size; ++v)
        draw.VtxBuffer[v].pos.x += (bottom - draw.VtxBuffer[v].pos.y) * kItalicSlant;
}

DrawnText paint_runs(const PlacedRuns& placed, std::span<const TextRun> runs,
                     std::span<const TextHighlight> highlights, std::optional<TextHighlight> selection) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const Rect shown{draw.GetClipRectMin(), draw.GetClipRectMax()};
    std::vector<const RunPiece*> visible;
    for (const RunPiece& piece : placed.layout().pieces) {
        const Rect rect = placed.piece_rect(piece);
        // Italic text leans past its piece by a fraction of its height.
        if (rect.max.y < shown.min.y || rect.min.y > shown.max.y || rect.min.x > shown.max.x ||
            rect.max.x + placed.sizes[piece.run] * kItalicSlant < shown.min.x)
            continue;
        visible.push_back(&piece);
    }
    // Every background first: a wrapped line's background would otherwise
    // cover the descenders and underscores of the line above it.
    for (const RunPiece* piece : visible) {
        const TextRun& run = runs[piece->run];
        const std::size_t start = placed.faces[piece->run].start;
        if (run.background) paint_background(draw, placed, runs, *piece, start, start + run.text.size(), *run.background);
        for (const TextHighlight& h : highlights) paint_background(draw, placed, runs, *piece, h.begin, h.end, h.colour);
        if (selection)
            paint_background(draw, placed, runs, *piece, selection->begin, selection->end, selection->colour);
    }
    DrawnText drawn;
    for (const RunPiece* piece : visible) {
        paint_text(draw, placed, runs[piece->run], *piece);
        drawn.pieces.push_back(TextPieceRect{piece->run, piece->begin, piece->end, placed.piece_rect(*piece)});
    }
    ImGui::Dummy(placed.layout().size);
    drawn.size = placed.layout().size;
    return drawn;
}

// The paragraph offset nearest to `point` on the line it is level with
// (clamped to the first or last line).
std::size_t offset_at(const PlacedRuns& placed, std::span<const TextRun> runs, ImVec2 point) {
    const std::vector<RunPiece>& pieces = placed.layout().pieces;
    if (pieces.empty()) return 0;
    // The line: the pieces sharing the bottom of the one level with the point.
    const RunPiece* level = &pieces.back();
    for (const RunPiece& piece : pieces)
        if (point.y < placed.origin.y + piece.pos.y + placed.sizes[piece.run]) {
            level = &piece;
            break;
        }
    const float line_bottom = level->pos.y + placed.sizes[level->run];
    const RunPiece* last_on_line = nullptr;
    for (const RunPiece& piece : pieces) {
        if (std::fabs(piece.pos.y + placed.sizes[piece.run] - line_bottom) > 0.5f) continue;
        const std::string_view text(runs[piece.run].text);
        const float left = placed.origin.x + piece.pos.x;
        if (point.x < left) return placed.faces[piece.run].start + piece.begin;
        float x = left;
        for (std::size_t at = piece.begin; at < piece.end;) {
            const std::size_t next = platform::next_utf8_char(text, at);
            const float advance = placed.width(piece.run, text.substr(at, next - at));
            if (point.x < x + advance / 2) return placed.faces[piece.run].start + at;
            x += advance;
            at = next;
        }
        last_on_line = &piece;
    }
    return placed.faces[last_on_line->run].start + last_on_line->end;
}

} // namespace

ImVec2 Frame::text_runs(std::span<const TextRun> runs, float wrap_width) {
    return draw_text_runs(runs, wrap_width).size;
}

DrawnText Frame::draw_text_runs(std::span<const TextRun> runs, float wrap_width,
                                std::span<const TextHighlight> highlights) {
    return paint_runs(place_runs(*this, state_, runs, wrap_width), runs, highlights, std::nullopt);
}

DrawnText Frame::selectable_text_runs(TextSelection& selection, std::uint64_t row, std::span<const TextRun> runs,
                                      float wrap_width, std::span<const TextHighlight> highlights,
                                      ImU32 selection_colour) {
    PlacedRuns placed = place_runs(*this, state_, runs, wrap_width);
    const Rect area{placed.origin, ImVec2(placed.origin.x + std::max(placed.layout().size.x, wrap_width),
                                          placed.origin.y + placed.layout().size.y)};
    const ImVec2 mouse = ImGui::GetMousePos();
    // A popup over the text (a block's menu) is not the text.
    const bool over = area.contains(mouse) &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy);
    if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        selection.anchor = selection.focus = TextSpot{row, offset_at(placed, runs, mouse)};
        selection.is_dragging = true;
    } else if (selection.is_dragging && mouse.y >= area.min.y && mouse.y < area.max.y) {
        selection.focus = TextSpot{row, offset_at(placed, runs, mouse)};
    }
    if (selection.is_dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        selection.is_dragging = false;
        if (selection.is_empty()) selection = TextSelection{};
    }
    std::optional<TextHighlight> selected;
    if (!selection.is_empty()) {
        const TextSpot from = std::min(*selection.anchor, *selection.focus);
        const TextSpot to = std::max(*selection.anchor, *selection.focus);
        if (from.row <= row && row <= to.row)
            selected = TextHighlight{from.row == row ? from.offset : 0,
                                     to.row == row ? to.offset : std::numeric_limits<std::size_t>::max(),
                                     selection_colour};
    }
    if (selection.is_dragging) request_repaint();
    return paint_runs(placed, runs, highlights, selected);
}

} // namespace qov::ui

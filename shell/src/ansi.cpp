#include "shell/src/ansi.hpp"

#include <algorithm>
#include <utility>

#include "platform/src/text.hpp"
#include "shell/src/grid.hpp"

namespace qov::shell {

// The screen that plays the last screenful of lines.
struct LineStore::Tail {
    Terminal terminal;
    // The start of a line that wrapped, whose first rows scrolled off.
    std::string carry_text;
    std::vector<SpanMark> carry_marks;
    // The screen's lines after the kept ones, made anew after every feed.
    std::string text;
    std::vector<TailLine> lines;
    std::vector<SpanMark> marks;
    bool ends_open = false;  // the last line holds the cursor
};

namespace {

constexpr char kBackspace = '\x08';
constexpr char kTab = '\t';
constexpr std::size_t kTabStop = 8;

bool is_ascii(std::string_view text) {
    unsigned char any = 0;  // or-ed without branching, so it runs in wide steps
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The 6×6×6 cube of the 256-colour table starts at 16 and the grey ramp at 232.
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;

// Style 0, which the store's table leaves out.
constexpr SpanStyle kDefaultStyle{};

// Past this many styles, looking one up goes through a hash map.
constexpr std::size_t kLinearStyles = 32;

// VT and FF move down a row as a line feed does, without going back to the
// first column.
bool moves_down(char c) { return c == '\v' || c == '\f'; }

// Sequences a line of its own cannot follow: they move the cursor to other
// rows or columns, edit or scroll the screen, or set tab stops.
bool is_screen_csi(char final_byte) {
    return std::string_view("@ABCDEFGHIJLMPSTXZ`abdefgIrsu").find(final_byte) != std::string_view::npos;
}
// ESC 7 / 8 save and restore the cursor, D E M move it a row, H sets a tab
// stop, c resets the screen.
bool is_screen_escape(char final_byte) { return std::string_view("78DEHMc").find(final_byte) != std::string_view::npos; }

// Whether the sequence's parameters name any of `modes`.
bool names_any(const VtParams& params, std::initializer_list<std::uint16_t> modes) {
    for (std::size_t i = 0; i < params.count; ++i)
        if (!params.is_sub[i] && std::find(modes.begin(), modes.end(), params.values[i]) != modes.end()) return true;
    return false;
}
// Origin mode and autowrap change where text lands.
bool names_screen_mode(const VtParams& params) { return names_any(params, {6, 7}); }
bool names_insert_mode(const VtParams& params) { return names_any(params, {4}); }
// A CSI whose parameters start with < = > or ? is a private sequence, never
// SGR (for example ESC [ > 4 ; 2 m sets a keyboard mode).
bool is_private_marker(char c) { return c >= 0x3c && c <= 0x3f; }

// 25 bits: direct colours carry bit 24, palette words stay below it.
std::uint64_t packed(std::uint32_t word) {
    return (word & kDirectColour) ? (1u << 24) | (word & 0xFFFFFFu) : word;
}

std::uint64_t style_key(const SpanStyle& style) {
    return packed(style.fg) | (packed(style.bg) << 25) | (std::uint64_t{style.bold} << 50) |
           (std::uint64_t{style.italic} << 51) | (std::uint64_t{style.reverse} << 52) |
           (std::uint64_t{style.underline} << 53);
}

std::uint8_t cube_level(int level) { return static_cast<std::uint8_t>(level == 0 ? 0 : 55 + 40 * level); }

// Where `count` characters after `at` end, at most the end of the text.
std::size_t skip_characters(std::string_view text, std::size_t at, std::size_t count) {
    for (; count > 0 && at < text.size(); --count) at = platform::next_utf8_char(text, at);
    return at;
}

// The style of the run holding byte `at`.
std::uint32_t style_at(const std::vector<SpanMark>& marks, std::size_t at) {
    auto after = std::upper_bound(marks.begin(), marks.end(), at,
                                  [](std::size_t pos, const SpanMark& m) { return pos < m.start; });
    return after == marks.begin() ? 0 : std::prev(after)->style;
}

// Bytes [from, old_to) of a line were replaced by [from, new_to) in `style`.
void restyle_range(std::vector<SpanMark>& marks, std::size_t from, std::size_t old_to, std::size_t new_to,
                   std::size_t old_size, std::uint32_t style) {
    const auto at = [](std::size_t pos) { return static_cast<std::uint32_t>(pos); };
    if (from == old_size) {  // appending: the common road
        if (marks.empty() || marks.back().style != style) marks.push_back({at(from), style});
        return;
    }
    std::vector<SpanMark> out;
    out.reserve(marks.size() + 2);
    for (const SpanMark& m : marks)
        if (m.start < from) out.push_back(m);
    out.push_back({at(from), style});
    if (old_to < old_size) out.push_back({at(new_to), style_at(marks, old_to)});
    for (const SpanMark& m : marks)
        if (m.start > old_to) out.push_back({at(m.start + new_to - old_to), m.style});
    marks.clear();
    for (const SpanMark& m : out) {
        if (!marks.empty() && marks.back().start == m.start) marks.pop_back();
        if (marks.empty() || marks.back().style != m.style) marks.push_back(m);
    }
}

void append_colour(std::string& out, std::uint32_t word, int base) {
    if (word == 0) return;
    if (word & kDirectColour) {
        out += ';' + std::to_string(base + 8) + ";2;" + std::to_string((word >> 16) & 0xFF) + ';' +
               std::to_string((word >> 8) & 0xFF) + ';' + std::to_string(word & 0xFF);
    } else if (word <= 8) {
        out += ';' + std::to_string(base + static_cast<int>(word) - 1);
    } else if (word <= 16) {
        out += ';' + std::to_string(base + 60 + static_cast<int>(word) - 9);
    } else {
        out += ';' + std::to_string(base + 8) + ";5;" + std::to_string(word - 1);
    }
}

// The SGR sequence that sets exactly this style.
std::string style_sequence(const SpanStyle& style) {
    std::string out = "\x1b[0";
    if (style.bold) out += ";1";
    if (style.italic) out += ";3";
    if (style.underline) out += ";4";
    if (style.reverse) out += ";7";
    append_colour(out, style.fg, 30);
    append_colour(out, style.bg, 40);
    return out + 'm';
}

// A view of bytes [start, start + size) of the text, cut to what it holds.
std::string_view slice(std::string_view text, std::size_t start, std::size_t size) {
    if (start > text.size()) return {};
    return text.substr(start, size);
}

} // namespace

char32_t code_point_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return lead;
    const std::size_t end = platform::next_utf8_char(text, at);
    const int length = static_cast<int>(end - at);
    char32_t code = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = at + 1; i < end; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    return length >= 2 && length <= 4 ? code : U'?';
}

Rgb color_256(std::uint8_t index) {
    if (index < 8) return normal_palette[index];
    if (index < kCubeStart) return bright_palette[index - 8];
    if (index < kGreyStart) {
        const int j = index - kCubeStart;
        return Rgb{cube_level(j / 36), cube_level(j % 36 / 6), cube_level(j % 6)};
    }
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - kGreyStart));
    return Rgb{grey, grey, grey};
}

Rgb colour_word_rgb(std::uint32_t word) {
    if (word & kDirectColour)
        return Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word)};
    return color_256(static_cast<std::uint8_t>(std::clamp<std::uint32_t>(word, 1, 256) - 1));
}

// --- Views ---------------------------------------------------------------

SpanList::SpanList(std::string_view line, const SpanMark* marks, std::size_t count, const SpanStyle* styles)
    : line_(line), marks_(marks), count_(count), styles_(styles) {}

StyledSpan SpanList::operator[](std::size_t i) const {
    if (count_ == 0) return StyledSpan{line_};
    const std::size_t start = marks_[i].start;
    const std::size_t end = i + 1 < count_ ? marks_[i + 1].start : line_.size();
    const SpanStyle& style = marks_[i].style == 0 ? kDefaultStyle : styles_[marks_[i].style - 1];
    return StyledSpan{slice(line_, start, end - start), style.fg,      style.bg,       style.bold,
                      style.italic,                      style.reverse, style.underline};
}

bool operator==(const StyledLine& a, const StyledLine& b) {
    return a.text == b.text && std::equal(a.spans.begin(), a.spans.end(), b.spans.begin(), b.spans.end());
}

std::size_t StyledLines::size() const {
    if (store_ == nullptr) return 0;
    if (store_->holds_screen()) return store_->lines_.size() + store_->tail_.screen->lines.size();
    return store_->lines_.size() + (store_->open_text_.empty() ? 0 : 1);
}

StyledLine StyledLines::operator[](std::size_t i) const { return store_->line_at(i, raw_); }

std::optional<std::size_t> StyledLines::narrow_size(std::size_t i) const {
    if (i < store_->lines_.size()) {
        const LineStore::Line& line = store_->lines_[i];
        return line.is_narrow ? std::optional<std::size_t>(line.text_size) : std::nullopt;
    }
    const std::string_view text = (*this)[i].text;
    return is_ascii(text) ? std::optional<std::size_t>(text.size()) : std::nullopt;
}

bool operator==(const StyledLines& a, const StyledLines& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// --- The store -----------------------------------------------------------

void LineStore::append_line_text(std::string& out, const Line& line, std::string_view raw) const {
    if (!line.is_pieced) {
        out.append(slice(line.is_own_text ? std::string_view(own_text_) : raw, line.text_start, line.text_size));
        return;
    }
    // Pieces are short: copied into place rather than appended one by one.
    const std::size_t at = out.size();
    out.resize(at + line.text_size);
    out.resize(at + copy_pieces(line, raw, out.data() + at));
}

std::size_t LineStore::copy_pieces(const Line& line, std::string_view raw, char* to) const {
    std::size_t copied = 0;
    for (std::size_t k = line.text_start; copied < line.text_size; ++k) {
        const RawPiece& piece = pieces_[k];
        const std::string_view bytes = slice(raw, piece.raw_start, piece.size);
        std::copy(bytes.begin(), bytes.end(), to + copied);
        copied += bytes.size();
        if (bytes.size() < piece.size) break;  // a raw text cut short
    }
    return copied;
}

const SpanStyle& LineStore::style_of(std::uint32_t index) const {
    return index == 0 ? kDefaultStyle : styles_[index - 1];
}

StyledLine LineStore::line_at(std::size_t i, std::string_view raw) const {
    if (holds_screen() && i >= lines_.size()) {
        const Tail& tail = *tail_.screen;
        const std::size_t k = i - lines_.size();
        const TailLine& line = tail.lines[k];
        const std::size_t end = k + 1 < tail.lines.size() ? tail.lines[k + 1].first_mark : tail.marks.size();
        const std::string_view text = std::string_view(tail.text).substr(line.text_start, line.text_size);
        return StyledLine{text, SpanList(text, tail.marks.data() + line.first_mark, end - line.first_mark, styles_.data()), {}};
    }
    if (i == lines_.size()) {
        return StyledLine{open_text_, SpanList(open_text_, open_marks_.data(), open_marks_.size(), styles_.data()), {}};
    }
    const Line& line = lines_[i];
    const std::size_t end = i + 1 < lines_.size() ? lines_[i + 1].first_mark : marks_.size();
    std::shared_ptr<char[]> joined;
    std::string_view text;
    if (line.is_pieced) {
        joined = std::make_shared_for_overwrite<char[]>(line.text_size);  // one allocation
        text = std::string_view(joined.get(), copy_pieces(line, raw, joined.get()));
    } else {
        text = slice(line.is_own_text ? std::string_view(own_text_) : raw, line.text_start, line.text_size);
    }
    return StyledLine{text, SpanList(text, marks_.data() + line.first_mark, end - line.first_mark, styles_.data()),
                      std::move(joined)};
}

std::string LineStore::plain_text(std::string_view raw) const {
    std::string out;
    out.reserve(raw.size());  // mostly enough: sequences leave, few blanks come
    for (const Line& line : lines_) {
        append_line_text(out, line, raw);
        out.push_back('\n');
    }
    if (!holds_screen()) return out.append(open_text_);
    const Tail& tail = *tail_.screen;
    for (std::size_t k = 0; k < tail.lines.size(); ++k) {
        out.append(tail.text, tail.lines[k].text_start, tail.lines[k].text_size);
        if (k + 1 < tail.lines.size() || !tail.ends_open) out.push_back('\n');
    }
    return out;
}

void LineStore::shrink() {
    lines_.shrink_to_fit();
    // A shrunk store is done growing: cuts past it style again.
    line_ends_.clear();
    line_ends_.shrink_to_fit();
    marks_.shrink_to_fit();
    own_text_.shrink_to_fit();
    pieces_.shrink_to_fit();
    styles_.shrink_to_fit();
    // What the last open line grew to stays otherwise: most blocks are a
    // line or two, and for them that is as much as their finished lines.
    open_marks_.shrink_to_fit();
    open_text_.shrink_to_fit();
    open_pieces_.shrink_to_fit();
    style_lookup_ = {};
}

std::size_t LineStore::heap_bytes() const {
    std::size_t bytes = lines_.capacity() * sizeof(Line) + line_ends_.capacity() * sizeof(LineEnd) +
                        marks_.capacity() * sizeof(SpanMark) + pieces_.capacity() * sizeof(RawPiece) +
                        styles_.capacity() * sizeof(SpanStyle) + open_marks_.capacity() * sizeof(SpanMark) +
                        open_pieces_.capacity() * sizeof(RawPiece);
    if (holds_screen()) {
        const Tail& tail = *tail_.screen;
        bytes += sizeof(Tail) + tail.terminal.grid.cells.capacity() * sizeof(Cell) * 2 + tail.text.capacity() +
                 tail.lines.capacity() * sizeof(TailLine) + tail.marks.capacity() * sizeof(SpanMark);
    }
    constexpr std::size_t kShortString = 15;  // held inside the string itself
    for (const std::string* text : {&own_text_, &open_text_, &parser_.osc, &parser_.dcs})
        if (text->capacity() > kShortString) bytes += text->capacity() + 1;
    bytes += style_lookup_.slots.capacity() * sizeof(StyleLookup::Slot);
    return bytes;
}

std::uint32_t LineStore::style_index(const SpanStyle& style) {
    if (style == SpanStyle{}) return 0;
    if (styles_.size() <= kLinearStyles) {
        for (std::size_t i = 0; i < styles_.size(); ++i)
            if (styles_[i] == style) return static_cast<std::uint32_t>(i + 1);
    } else {
        if (style_lookup_.count == 0)
            for (std::size_t i = 0; i < styles_.size(); ++i)
                add_style_key(style_key(styles_[i]), static_cast<std::uint32_t>(i + 1));
        if (const std::optional<std::uint32_t> found = find_style_key(style_key(style))) return *found;
    }
    styles_.push_back(style);
    const auto index = static_cast<std::uint32_t>(styles_.size());
    if (style_lookup_.count > 0) add_style_key(style_key(style), index);
    return index;
}

namespace {

std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

std::optional<std::uint32_t> LineStore::find_style_key(std::uint64_t key) const {
    const auto& slots = style_lookup_.slots;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = slot_of(key, mask);; at = (at + 1) & mask) {
        if (slots[at].index == 0) return std::nullopt;
        if (slots[at].key == key) return slots[at].index - 1;
    }
}

void LineStore::add_style_key(std::uint64_t key, std::uint32_t index) {
    StyleLookup& lookup = style_lookup_;
    if ((lookup.count + 1) * 2 > lookup.slots.size()) {
        constexpr std::size_t kFirstSlots = 128;
        std::vector<StyleLookup::Slot> old = std::exchange(
            lookup.slots, std::vector<StyleLookup::Slot>(std::max(kFirstSlots, lookup.slots.size() * 2)));
        lookup.count = 0;
        for (const StyleLookup::Slot& slot : old)
            if (slot.index != 0) add_style_key(slot.key, slot.index - 1);
    }
    const std::size_t mask = lookup.slots.size() - 1;
    std::size_t at = slot_of(key, mask);
    while (lookup.slots[at].index != 0) at = (at + 1) & mask;
    lookup.slots[at] = {key, index + 1};
    ++lookup.count;
}

// The parser's actions over one feed of raw[base, raw.size()): text is
// written as its raw bytes, so what stands as it came is kept as a range of
// the raw text. Once a sequence needs the screen it notes where that
// sequence began and takes nothing more; the screen plays the rest.
class LineStore::Sink final : public VtActions {
public:
    Sink(LineStore& store, std::string_view raw, std::size_t base) : store_(store), raw_(raw), base_(base) {}
    std::optional<std::size_t> screen_from;

    void print(char32_t) override {
        if (screen_from) return;
        const VtParser& p = store_.parser_;
        const std::size_t from = at(p.start), to = base_ + p.end;
        store_.write_text(raw_.substr(from, to - from), to, true);
    }
    void print_ascii(std::string_view run) override { write(run); }
    void print_text(std::u32string_view, std::string_view bytes) override { write(bytes); }
    void execute(std::uint8_t byte) override {
        if (screen_from) return;
        const std::size_t end = base_ + store_.parser_.end;
        const char c = static_cast<char>(byte);
        if (c == '\n') store_.end_line(raw_, end);
        else if (c == '\r') store_.cursor_ = 0;
        else if (c == kBackspace) store_.back_one_character();
        else if (c == kTab) store_.tab_forward(raw_.substr(0, end));
        else if (moves_down(c)) screen_from = end - 1;  // a line feed that keeps the column: the screen plays it
        // Other controls (BEL, SO, SI, NUL, …) act on a terminal without
        // showing anything.
    }
    void csi_dispatch(const VtParams& params, const VtIntermediates& im, char final_byte) override {
        if (screen_from) return;
        if (store_.end_csi(params, im, final_byte)) screen_from = at(store_.parser_.start);
    }
    void esc_dispatch(const VtIntermediates& im, char final_byte) override {
        if (screen_from) return;
        // Line drawing (ESC ( 0) maps letters to box characters.
        const bool needs_screen = im.count == 0 ? is_screen_escape(final_byte)
                                                : im.count == 1 && (im.bytes[0] == '(' || im.bytes[0] == ')') &&
                                                      final_byte == '0';
        if (needs_screen) screen_from = at(store_.parser_.start);
    }
    void osc_dispatch(std::string_view, bool) override {}
    void dcs_dispatch(const VtParams&, const VtIntermediates&, char, std::string_view) override {}

private:
    LineStore& store_;
    std::string_view raw_;
    std::size_t base_;

    std::size_t at(std::ptrdiff_t offset) const {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(base_) + offset);
    }
    void write(std::string_view run) {
        if (screen_from) return;
        store_.write_text(run, static_cast<std::size_t>(run.data() + run.size() - raw_.data()), true);
    }
};

void LineStore::feed(std::string_view raw) {
    if (fed_ < raw.size() && !holds_screen()) {
        Sink sink(*this, raw, fed_);
        vt_feed(parser_, sink, raw.substr(fed_));
        if (sink.screen_from) {
            open_screen(raw);
            feed_screen(raw.substr(std::min(*sink.screen_from, raw.size())));
        }
    } else if (holds_screen() && fed_ < raw.size()) {
        feed_screen(raw.substr(fed_));
    }
    fed_ = raw.size();
}

bool LineStore::replace_lines(std::string& raw, std::size_t from, std::size_t to, std::string_view text) {
    if (holds_screen() || from > to || to > fed_ || line_ends_.size() != lines_.size()) return false;
    // The first line starting at `pos`, and the style it starts in.
    struct LineStart {
        std::size_t line = 0;
        std::uint32_t style = 0;
    };
    const auto line_starting_at = [&](std::size_t pos) -> std::optional<LineStart> {
        if (pos == 0) return LineStart{};
        const auto ended = std::lower_bound(line_ends_.begin(), line_ends_.end(), pos,
                                            [](const LineEnd& end, std::size_t at) { return end.raw_end < at; });
        if (ended == line_ends_.end() || ended->raw_end != pos) return std::nullopt;
        return LineStart{static_cast<std::size_t>(ended - line_ends_.begin()) + 1, ended->style};
    };
    const std::optional<LineStart> first = line_starting_at(from), last = line_starting_at(to);
    if (!first || !last) return false;
    const auto gone_from = static_cast<std::ptrdiff_t>(first->line), gone_to = static_cast<std::ptrdiff_t>(last->line);

    // Marks, own texts and pieces are kept in line order: the gone lines' are one range of each.
    const std::size_t marks_from = first->line < lines_.size() ? lines_[first->line].first_mark : marks_.size();
    const std::size_t marks_to = last->line < lines_.size() ? lines_[last->line].first_mark : marks_.size();
    // Where the first own text and the first pieces of lines [line_from, line_to) start, in one pass.
    struct Starts {
        std::optional<std::size_t> own, pieces;
    };
    const auto first_starts = [&](std::size_t line_from, std::size_t line_to) {
        Starts starts;
        for (std::size_t i = line_from; i < line_to; ++i) {
            const Line& line = lines_[i];
            if (!(line.is_own_text | line.is_pieced)) continue;  // plain lines, the most, pass quickly
            if (line.is_own_text && !starts.own) starts.own = line.text_start;
            if (line.is_pieced && !starts.pieces) starts.pieces = line.text_start;
            if (starts.own && starts.pieces) break;
        }
        return starts;
    };
    const Starts kept = first_starts(last->line, lines_.size()), gone = first_starts(first->line, last->line);
    const std::size_t own_to = kept.own.value_or(own_text_.size()), own_from = gone.own.value_or(own_to);
    const std::size_t pieces_to = kept.pieces.value_or(pieces_.size()), pieces_from = gone.pieces.value_or(pieces_to);
    marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(marks_from),
                 marks_.begin() + static_cast<std::ptrdiff_t>(marks_to));
    own_text_.erase(own_from, own_to - own_from);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(pieces_from),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(pieces_to));

    // Colour carried over either end stops before the line and starts again after it.
    std::string replacement = first->style == 0 ? "" : "\x1b[0m";
    const std::size_t text_start = from + replacement.size();
    replacement.append(text).push_back('\n');
    const std::size_t line_end = from + replacement.size();
    if (last->style != 0) replacement += style_sequence(style_of(last->style));
    raw.replace(from, to - from, replacement);
    const std::size_t kept_start = from + replacement.size();

    // Raw positions past the cut move with the text after it.
    const auto moved = [&](std::size_t pos) { return pos >= to ? pos - to + kept_start : std::min(pos, kept_start); };
    for (std::size_t i = last->line; i < lines_.size(); ++i) {
        Line& kept = lines_[i];
        kept.first_mark = static_cast<std::uint32_t>(kept.first_mark - (marks_to - marks_from));
        kept.text_start = static_cast<std::uint32_t>(kept.is_own_text ? kept.text_start - (own_to - own_from)
                                                     : kept.is_pieced ? kept.text_start - (pieces_to - pieces_from)
                                                                      : moved(kept.text_start));
        line_ends_[i].raw_end = static_cast<std::uint32_t>(moved(line_ends_[i].raw_end));
    }
    for (std::vector<RawPiece>* pieces : {&pieces_, &open_pieces_})
        for (std::size_t k = pieces == &pieces_ ? pieces_from : 0; k < pieces->size(); ++k)
            (*pieces)[k].raw_start = static_cast<std::uint32_t>(moved((*pieces)[k].raw_start));
    Line marker;
    marker.text_start = static_cast<std::uint32_t>(text_start);
    marker.text_size = static_cast<std::uint32_t>(text.size());
    marker.is_narrow = is_ascii(text);
    marker.first_mark = static_cast<std::uint32_t>(marks_from);
    lines_.erase(lines_.begin() + gone_from, lines_.begin() + gone_to);
    lines_.insert(lines_.begin() + gone_from, marker);
    line_ends_.erase(line_ends_.begin() + gone_from, line_ends_.begin() + gone_to);
    line_ends_.insert(line_ends_.begin() + gone_from, LineEnd{static_cast<std::uint32_t>(line_end), 0});
    open_raw_end_ = moved(open_raw_end_);
    fed_ = moved(fed_);
    return true;
}

bool LineStore::end_csi(const VtParams& params, const VtIntermediates& im, char final_byte) {
    const bool is_private = im.count > 0 && is_private_marker(im.bytes[0]);
    if (is_private) return im.bytes[0] == '?' && (final_byte == 'h' || final_byte == 'l') && names_screen_mode(params);
    if (im.count > 0) return is_screen_csi(final_byte);
    if (final_byte == 'm') {
        apply_sgr(params, style_);
        style_id_ = style_index(style_);
        return false;
    }
    if (final_byte == 'K') {
        const std::uint16_t mode = param_group(params, 0);
        if (mode != 0 && mode != 2) return true;
        erase_in_line(mode);
        return false;
    }
    if (final_byte == 'h' || final_byte == 'l') return names_insert_mode(params);
    return is_screen_csi(final_byte);
}

void LineStore::write_text(std::string_view text, std::size_t raw_end, bool is_raw) {
    const std::size_t old_size = open_text_.size();
    std::size_t old_to = old_size;
    if (cursor_ == old_size) {
        open_text_.append(text);
        if (is_raw && is_open_pieced_) add_open_piece(raw_end - text.size(), text.size());
        else is_open_pieced_ = false;
    } else {
        is_open_pieced_ = false;
        old_to = skip_characters(open_text_, cursor_, platform::char_count(text));
        open_text_.replace(cursor_, old_to - cursor_, text);
    }
    restyle_range(open_marks_, cursor_, old_to, cursor_ + text.size(), old_size, style_id_);
    cursor_ += text.size();
    open_raw_end_ = raw_end;
}

void LineStore::back_one_character() {
    cursor_ = platform::previous_utf8_char(open_text_, cursor_);
}

// To the next multiple of eight columns: over what stands there, and past
// the line's end with blanks in the default style, as a terminal leaves the
// cells it skips.
void LineStore::tab_forward(std::string_view raw) {
    std::size_t column = 0;
    for (std::size_t at = 0; at < cursor_;) {
        const std::size_t next = platform::next_utf8_char(open_text_, at);
        column += static_cast<std::size_t>(character_width(code_point_at(open_text_, at)));
        at = next;
    }
    std::size_t target = (column / kTabStop + 1) * kTabStop;
    while (column < target && cursor_ < open_text_.size()) {
        const char32_t ch = code_point_at(open_text_, cursor_);
        column += static_cast<std::size_t>(character_width(ch));
        cursor_ = platform::next_utf8_char(open_text_, cursor_);
    }
    if (column >= target) return;
    const std::uint32_t style = std::exchange(style_id_, 0);
    write_text(std::string(target - column, ' '), raw.size(), false);
    style_id_ = style;
}

// ESC [ K and ESC [ 0 K clear from the cursor to the end of the line; ESC [ 2 K
// clears the whole line, the cursor keeping its column.
void LineStore::erase_in_line(std::uint16_t mode) {
    if (mode == 0) {
        if (cursor_ < open_text_.size()) is_open_pieced_ = false;
        open_text_.resize(cursor_);
        std::erase_if(open_marks_, [&](const SpanMark& m) { return m.start >= cursor_; });
    } else if (mode == 2) {
        const std::size_t column = platform::char_count(std::string_view(open_text_).substr(0, cursor_));
        if (column > 0) is_open_pieced_ = false;
        open_pieces_.clear();
        open_text_.assign(column, ' ');
        open_marks_.clear();
        if (column > 0) open_marks_.push_back({0, 0});
        cursor_ = column;
    }
}

void LineStore::add_open_piece(std::size_t raw_start, std::size_t size) {
    if (!open_pieces_.empty() && open_pieces_.back().raw_start + open_pieces_.back().size == raw_start)
        open_pieces_.back().size += static_cast<std::uint32_t>(size);
    else
        open_pieces_.push_back({static_cast<std::uint32_t>(raw_start), static_cast<std::uint32_t>(size)});
}

// The open line's text as a range of the raw text, as its raw pieces when
// they take less room than the text, else copied into the store.
void LineStore::keep_open_text(Line& line, std::string_view raw) {
    const std::size_t size = open_text_.size();
    if (is_open_pieced_ && open_pieces_.size() == 1) {
        line.text_start = open_pieces_[0].raw_start;
    } else if (is_open_pieced_ && open_pieces_.size() * sizeof(RawPiece) < size) {
        line.text_start = static_cast<std::uint32_t>(pieces_.size());
        line.is_pieced = 1;
        pieces_.insert(pieces_.end(), open_pieces_.begin(), open_pieces_.end());
    } else if (size <= open_raw_end_ && raw.substr(open_raw_end_ - size, size) == open_text_) {
        line.text_start = static_cast<std::uint32_t>(open_raw_end_ - size);
    } else {
        line.text_start = static_cast<std::uint32_t>(own_text_.size());
        line.is_own_text = 1;
        own_text_.append(open_text_);
    }
}

void LineStore::clear_open_line() {
    open_text_.clear();
    open_marks_.clear();
    open_pieces_.clear();
    is_open_pieced_ = true;
    cursor_ = 0;
}

void LineStore::end_line(std::string_view raw, std::size_t line_end) {
    Line line;
    line.first_mark = static_cast<std::uint32_t>(marks_.size());
    line.text_size = static_cast<std::uint32_t>(open_text_.size());
    line.is_narrow = is_ascii(open_text_);
    keep_open_text(line, raw);
    const bool is_unstyled = open_marks_.size() == 1 && open_marks_[0].style == 0;
    if (!is_unstyled) marks_.insert(marks_.end(), open_marks_.begin(), open_marks_.end());
    if (line_ends_.size() == lines_.size()) line_ends_.push_back({static_cast<std::uint32_t>(line_end), style_id_});
    lines_.push_back(line);
    clear_open_line();
}

// --- The screen of the tail ----------------------------------------------

LineStore::TailHolder::TailHolder(const TailHolder& other)
    : screen(other.screen ? std::make_unique<Tail>(*other.screen) : nullptr) {}
LineStore::TailHolder& LineStore::TailHolder::operator=(const TailHolder& other) {
    if (this != &other) screen = other.screen ? std::make_unique<Tail>(*other.screen) : nullptr;
    return *this;
}
LineStore::TailHolder::TailHolder(TailHolder&& other) noexcept = default;
LineStore::TailHolder& LineStore::TailHolder::operator=(TailHolder&& other) noexcept = default;
LineStore::TailHolder::~TailHolder() = default;
LineStore::TailHolder::TailHolder() = default;

namespace {

void append_styled(std::string& out, const StyledLine& line, std::size_t from, std::size_t to) {
    for (const StyledSpan& span : line.spans) {
        const std::size_t start = static_cast<std::size_t>(span.text.data() - line.text.data());
        const std::size_t end = start + span.text.size();
        const std::size_t a = std::max(start, from), b = std::min(end, to);
        if (a >= b) continue;
        out += style_sequence(SpanStyle{span.fg, span.bg, span.bold, span.italic, span.reverse, span.underline});
        out.append(line.text.substr(a, b - a));
    }
}

// Rows a line of text takes on a screen `cols` wide.
std::size_t rows_of(std::string_view text, std::size_t cols) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size(); at = platform::next_utf8_char(text, at))
        width += static_cast<std::size_t>(character_width(code_point_at(text, at)));
    return std::max<std::size_t>(1, (width + cols - 1) / cols);
}

bool is_plain_blank(const Cell& cell) {
    return cell.ch == ' ' && cell.bg == kDefaultColour && !cell.inverse && !cell.underline;
}

} // namespace

// The lines still on the screen as a terminal would hold them, as output
// that draws them again: the last finished lines that fit above the open
// one, then the open line with the cursor where it stood.
std::string LineStore::replay_of_last_lines(std::string_view raw) {
    const std::size_t cols = screen_.cols, rows = screen_.rows;
    const StyledLine open = line_at(lines_.size(), {});
    std::size_t used = rows_of(open_text_, cols);
    std::size_t first = lines_.size();
    while (first > 0 && used + rows_of(line_at(first - 1, raw).text, cols) <= rows) {
        --first;
        used += rows_of(line_at(first, raw).text, cols);
    }
    std::string out;
    for (std::size_t i = first; i < lines_.size(); ++i) {
        const StyledLine line = line_at(i, raw);
        append_styled(out, line, 0, line.text.size());
        out += "\x1b[0m\r\n";
    }
    append_styled(out, open, 0, cursor_);
    out += "\x1b" "7";
    append_styled(out, open, cursor_, open.text.size());
    out += "\x1b" "8";
    out += style_sequence(style_);
    // The lines replayed leave the kept ones: the screen holds them now.
    if (first < lines_.size()) {
        marks_.resize(lines_[first].first_mark);
        for (std::size_t i = first; i < lines_.size(); ++i)
            if (lines_[i].is_own_text) {
                own_text_.resize(lines_[i].text_start);
                break;
            }
        for (std::size_t i = first; i < lines_.size(); ++i)
            if (lines_[i].is_pieced) {
                pieces_.resize(lines_[i].text_start);
                break;
            }
        lines_.resize(first);
        line_ends_.resize(std::min(line_ends_.size(), first));
    }
    clear_open_line();
    return out;
}

void LineStore::open_screen(std::string_view raw) {
    const std::string replay = replay_of_last_lines(raw);
    tail_.screen = std::make_unique<Tail>();
    tail_.screen->terminal.grid = new_grid(screen_.cols, screen_.rows);
    tail_.screen->terminal.grid.is_block_tail = true;
    feed_screen(replay);
}

void LineStore::feed_screen(std::string_view bytes) {
    Terminal& terminal = tail_.screen->terminal;
    feed_terminal_locked(terminal, bytes);  // the session's own terminal answers the child
    keep_scrolled_off();
    rebuild_tail_lines();
}

std::uint32_t LineStore::cell_style(const Cell& cell) {
    return style_index(SpanStyle{cell.fg, cell.bg, cell.bold, cell.italic, cell.inverse, cell.underline});
}

namespace {

// Appends the cells' text to `text`, marking where the style changes;
// `style_of` gives a cell's style index.
template <class StyleOf>
void append_cells(const Grid& grid, const Cell* cells, std::size_t count, std::size_t line_start, std::string& text,
                  std::vector<SpanMark>& marks, StyleOf&& style_of) {
    for (std::size_t c = 0; c < count; ++c) {
        const Cell& cell = cells[c];
        if (cell.ch == kWideContinuation) continue;
        const std::uint32_t style = style_of(cell);
        if (marks.empty() || marks.back().style != style)
            marks.push_back({static_cast<std::uint32_t>(text.size() - line_start), style});
        append_cell_text(grid, cell, text);
    }
}

// Cells of a row that belong to its line: all of them when it runs on into
// the next row, else up to its last cell that is not a plain blank.
std::size_t row_length(const Cell* row, std::size_t cols) {
    if (row[cols - 1].wraps) return cols;
    std::size_t end = cols;
    while (end > 0 && is_plain_blank(row[end - 1])) --end;
    return end;
}

} // namespace

void LineStore::keep_line(std::string_view text, const std::vector<SpanMark>& marks) {
    Line line;
    line.first_mark = static_cast<std::uint32_t>(marks_.size());
    line.text_size = static_cast<std::uint32_t>(text.size());
    line.is_narrow = is_ascii(text);
    line.text_start = static_cast<std::uint32_t>(own_text_.size());
    line.is_own_text = 1;
    own_text_.append(text);
    const bool is_unstyled = marks.size() == 1 && marks[0].style == 0;
    if (!is_unstyled) marks_.insert(marks_.end(), marks.begin(), marks.end());
    lines_.push_back(line);
}

// Rows that scrolled off the screen become kept lines; a row that runs on
// waits for the rest of its line.
void LineStore::keep_scrolled_off() {
    Tail& tail = *tail_.screen;
    Grid& grid = tail.terminal.grid;
    const std::size_t cols = grid.cols;
    const auto style_of = [&](const Cell& cell) { return cell_style(cell); };
    for (std::size_t at = 0; at + cols <= grid.scrolled_off.size(); at += cols) {
        const Cell* row = grid.scrolled_off.data() + at;
        append_cells(grid, row, row_length(row, cols), 0, tail.carry_text, tail.carry_marks, style_of);
        if (row[cols - 1].wraps) continue;
        keep_line(tail.carry_text, tail.carry_marks);
        tail.carry_text.clear();
        tail.carry_marks.clear();
    }
    grid.scrolled_off.clear();
}

// The screen's lines: its rows down to the last one written or the cursor's,
// rows that run on joined into one line. The cursor's row shows only when
// it holds something, as the open line does.
void LineStore::rebuild_tail_lines() {
    Tail& tail = *tail_.screen;
    const Grid& grid = tail.terminal.grid;
    const std::size_t cols = grid.cols;
    std::size_t shown = grid.cursor_row;
    for (std::size_t r = grid.rows; r > shown; --r)
        if (row_length(&grid.cells[(r - 1) * cols], cols) > 0) {
            shown = r;
            break;
        }
    tail.text = tail.carry_text;
    tail.marks = tail.carry_marks;
    tail.lines.clear();
    bool is_line_open = !tail.text.empty();
    if (is_line_open) tail.lines.push_back({0, 0, 0});
    std::size_t line_start = 0;
    const auto style_of = [&](const Cell& cell) { return cell_style(cell); };
    for (std::size_t r = 0; r < shown; ++r) {
        if (!is_line_open) {
            line_start = tail.text.size();
            tail.lines.push_back({static_cast<std::uint32_t>(line_start), 0, static_cast<std::uint32_t>(tail.marks.size())});
        }
        const Cell* row = &grid.cells[r * cols];
        std::vector<SpanMark> row_marks;
        append_cells(grid, row, row_length(row, cols), line_start, tail.text, row_marks, style_of);
        // A row continuing a line keeps the run before it going when the style does not change.
        for (const SpanMark& m : row_marks)
            if (tail.marks.size() == tail.lines.back().first_mark || tail.marks.back().style != m.style)
                tail.marks.push_back(m);
        tail.lines.back().text_size = static_cast<std::uint32_t>(tail.text.size() - line_start);
        is_line_open = row[cols - 1].wraps && r + 1 < shown;
    }
    if (!tail.lines.empty() && tail.lines.back().text_size == 0)
        tail.lines.back().text_size = static_cast<std::uint32_t>(tail.text.size() - tail.lines.back().text_start);
    // Nothing was written past the cursor's row: its line is still open.
    tail.ends_open = shown == static_cast<std::size_t>(grid.cursor_row) + 1;
}

void LineStore::close_screen() {
    if (!holds_screen()) return;
    const Tail& tail = *tail_.screen;
    for (std::size_t k = 0; k < tail.lines.size(); ++k) {
        const TailLine& line = tail.lines[k];
        const std::size_t end = k + 1 < tail.lines.size() ? tail.lines[k + 1].first_mark : tail.marks.size();
        const std::string_view text = std::string_view(tail.text).substr(line.text_start, line.text_size);
        const std::vector<SpanMark> marks(tail.marks.begin() + line.first_mark,
                                          tail.marks.begin() + static_cast<std::ptrdiff_t>(end));
        if (k + 1 == tail.lines.size() && tail.ends_open) {
            open_text_ = text;
            open_marks_ = marks;
            is_open_pieced_ = false;  // the screen's text, no longer the raw one
            cursor_ = open_text_.size();
        } else {
            keep_line(text, marks);
        }
    }
    tail_.screen.reset();
}

StyledText::StyledText(std::string_view text, ScreenSize screen) : raw_(text), store_(screen), view_(store_, raw_) {
    store_.feed(raw_);
}

StyledText ansi_lines(std::string_view text, ScreenSize screen) { return StyledText(text, screen); }

std::string strip_ansi(std::string_view text, ScreenSize screen) {
    LineStore store(screen);
    store.feed(text);
    return store.plain_text(text);
}

} // namespace qov::shell

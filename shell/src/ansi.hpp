// shell/src/ansi.hpp
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/src/sgr.hpp"
#include "shell/src/vt_parser.hpp"

namespace qov::shell {

// Raw command output turned into lines of styled runs, the way a terminal
// would show it: a carriage return goes back to the start of the line and
// backspace one character back, so later text overwrites what stood there
// (progress bars), a tab moves to the next multiple of eight columns, and
// erase-in-line clears. Output that moves the cursor between rows (redrawn
// multi-bar progress, cursor up, absolute positions, scroll regions, tab
// stops) is played on a screen of the command's size holding the last
// screenful of lines, as a terminal would; lines that scroll off it stay as
// they are. Colours (foreground and background), bold, italic, underline and
// reverse video survive; every other escape sequence is removed whole, and
// controls that show nothing on a terminal (BEL, SO, NUL) are dropped. Input is meant to be UTF-8; bytes that are not
// are passed through untouched. No function here takes a lock; a store is
// owned by one thread.

struct Cell;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A run of one style. `text` views the store that made it, or the line it
// came in, and lives as long as both.
struct StyledSpan {
    std::string_view text;  // never empty
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    bool bold = false;
    bool italic = false;
    bool reverse = false;
    bool underline = false;
    friend bool operator==(const StyledSpan&, const StyledSpan&) = default;
};

// Where a run starts in its line's text, and its style's index in the store.
struct SpanMark {
    std::uint32_t start = 0;
    std::uint32_t style = 0;
    friend bool operator==(const SpanMark&, const SpanMark&) = default;
};

// A line's runs, made on access. An unstyled line stores no run at all.
class SpanList {
public:
    class Iterator;
    SpanList() = default;
    // Style 0 is the default one; style i is styles[i - 1].
    SpanList(std::string_view line, const SpanMark* marks, std::size_t count, const SpanStyle* styles);

    std::size_t size() const { return count_ == 0 && !line_.empty() ? 1 : count_; }
    bool empty() const { return size() == 0; }
    StyledSpan operator[](std::size_t i) const;
    StyledSpan front() const { return (*this)[0]; }
    StyledSpan back() const { return (*this)[size() - 1]; }
    Iterator begin() const;
    Iterator end() const;

private:
    std::string_view line_;
    const SpanMark* marks_ = nullptr;
    std::size_t count_ = 0;
    const SpanStyle* styles_ = nullptr;
};

// Random-access iteration over a view that makes its items on access.
template <class Owner, class Item>
class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using reference = Item;
    using pointer = void;

    IndexIterator() = default;
    IndexIterator(const Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
    Item operator*() const { return (*owner_)[at_]; }
    Item operator[](difference_type n) const { return (*owner_)[at_ + static_cast<std::size_t>(n)]; }
    IndexIterator& operator++() { ++at_; return *this; }
    IndexIterator operator++(int) { IndexIterator was = *this; ++at_; return was; }
    IndexIterator& operator--() { --at_; return *this; }
    IndexIterator operator--(int) { IndexIterator was = *this; --at_; return was; }
    IndexIterator& operator+=(difference_type n) { at_ += static_cast<std::size_t>(n); return *this; }
    IndexIterator& operator-=(difference_type n) { at_ -= static_cast<std::size_t>(n); return *this; }
    friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
    friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) { return a.at_ <=> b.at_; }

private:
    const Owner* owner_ = nullptr;
    std::size_t at_ = 0;
};

class SpanList::Iterator : public IndexIterator<SpanList, StyledSpan> {
    using IndexIterator::IndexIterator;
};
inline SpanList::Iterator SpanList::begin() const { return Iterator(this, 0); }
inline SpanList::Iterator SpanList::end() const { return Iterator(this, size()); }

// One output line: `text` is its spans' texts joined, so byte offsets into
// the line and into its spans run together. No CR, LF, backspace or escape
// sequence remains.
struct StyledLine {
    std::string_view text;
    SpanList spans;
    // Holds `text` when the store keeps it as several pieces of the raw
    // text; copies of the line share it, so the texts live while one does.
    std::shared_ptr<const char[]> joined;
};
bool operator==(const StyledLine& a, const StyledLine& b);

class LineStore;

// The lines of a store, made on access; valid while the store and the raw
// text it was fed from are unchanged. A line whose text the store keeps in
// pieces is joined on access, and its texts live as long as that line.
class StyledLines {
public:
    using Iterator = IndexIterator<StyledLines, StyledLine>;
    StyledLines() = default;
    StyledLines(const LineStore& store, std::string_view raw) : store_(&store), raw_(raw) {}

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    StyledLine operator[](std::size_t i) const;
    // Line `i`'s size in bytes when each of its characters is one byte
    // (ASCII), and so one cell; none otherwise. Cheap for kept lines: the
    // store noted it when it kept them.
    std::optional<std::size_t> narrow_size(std::size_t i) const;
    StyledLine front() const { return (*this)[0]; }
    StyledLine back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

private:
    const LineStore* store_ = nullptr;
    std::string_view raw_;
};
bool operator==(const StyledLines& a, const StyledLines& b);

// The styled lines of a raw text that only grows, built chunk by chunk: each
// `feed` styles only the bytes added since the last one, and a sequence or
// character cut at a chunk boundary resumes with the next chunk. A finished
// line whose text stands as it is in the raw text is kept as a range of it,
// so plain output costs a few bytes per line beyond the raw text; a line
// whose text is several pieces of the raw text with sequences between them
// (colours) is kept as those pieces when they take less than its text;
// other lines keep their text once in the store. The last line stays open to
// overwriting until its line feed.
// The terminal size a command ran at: what its cursor movement refers to.
struct ScreenSize {
    std::uint16_t cols = 80, rows = 24;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

class LineStore {
public:
    LineStore() = default;
    explicit LineStore(ScreenSize screen) : screen_(screen) {}

    // Styles raw[fed(), raw.size()); `raw` must start with what was fed before.
    void feed(std::string_view raw);
    std::size_t fed() const { return fed_; }
    ScreenSize screen() const { return screen_; }
    // The last screenful is played on a screen (cursor movement came).
    bool holds_screen() const { return tail_.screen != nullptr; }
    // Keeps the screen's lines as they stand and lets the screen go: the
    // output has ended.
    void close_screen();
    // Bytes [from, to) of `raw` give way to a line of `text`, which holds no
    // control byte (the marker of a cut): the lines between go, shifting
    // those after, without styling anything again. The line is written in
    // the default style and the style the output was in at `to` is set again
    // after it, so styling the new raw text afresh gives the same lines.
    // Done only where both ends are starts of lines that came from line
    // feeds, `to` is styled already and no screen is held; false, changing
    // nothing, otherwise.
    bool replace_lines(std::string& raw, std::size_t from, std::size_t to, std::string_view text);

    StyledLines lines(std::string_view raw) const { return StyledLines(*this, raw); }
    // The lines' texts, each ended by a line feed except an unfinished last one.
    std::string plain_text(std::string_view raw) const;

    // Gives back spare capacity once the output stops growing.
    void shrink();
    // Heap bytes held, for measuring.
    std::size_t heap_bytes() const;

private:
    friend class StyledLines;
    struct Line {
        // In the raw text, in `own_text_`, or the first of its `pieces_`.
        std::uint32_t text_start = 0;
        std::uint32_t text_size : 29 = 0;
        std::uint32_t is_own_text : 1 = 0;
        std::uint32_t is_pieced : 1 = 0;
        std::uint32_t is_narrow : 1 = 0;  // ASCII only
        std::uint32_t first_mark = 0;
    };
    // Bytes of the raw text that stand as they are in a line's text.
    struct RawPiece {
        std::uint32_t raw_start = 0;
        std::uint32_t size = 0;
    };
    // Where a line ended in the raw text (just past its line feed), and the
    // style the output was in there: the style the next line starts in.
    struct LineEnd {
        std::uint32_t raw_end = 0;
        std::uint32_t style = 0;
    };

    struct Tail;
    // Copies the screen along with the store.
    struct TailHolder {
        std::unique_ptr<Tail> screen;
        TailHolder();
        TailHolder(const TailHolder& other);
        TailHolder& operator=(const TailHolder& other);
        TailHolder(TailHolder&& other) noexcept;
        TailHolder& operator=(TailHolder&& other) noexcept;
        ~TailHolder();
    };
    struct TailLine {
        std::uint32_t text_start = 0, text_size = 0, first_mark = 0;
    };

    // Takes the parser's actions over one feed.
    class Sink;
    // True when the sequence needs the screen.
    bool end_csi(const VtParams& params, const VtIntermediates& intermediates, char final_byte);
    void open_screen(std::string_view raw);
    std::string replay_of_last_lines(std::string_view raw);
    void feed_screen(std::string_view bytes);
    void keep_scrolled_off();
    void rebuild_tail_lines();
    void keep_line(std::string_view text, const std::vector<SpanMark>& marks);
    std::uint32_t cell_style(const Cell& cell);
    // `is_raw`: the text is raw[raw_end - text.size(), raw_end).
    void write_text(std::string_view text, std::size_t raw_end, bool is_raw);
    void add_open_piece(std::size_t raw_start, std::size_t size);
    void keep_open_text(Line& line, std::string_view raw);
    void clear_open_line();
    void back_one_character();
    void tab_forward(std::string_view raw);
    void erase_in_line(std::uint16_t mode);
    void end_line(std::string_view raw, std::size_t line_end);
    std::uint32_t style_index(const SpanStyle& style);
    std::optional<std::uint32_t> find_style_key(std::uint64_t key) const;
    void add_style_key(std::uint64_t key, std::uint32_t index);
    void append_line_text(std::string& out, const Line& line, std::string_view raw) const;
    // Copies a pieced line's text to `to`, which holds its size; the bytes copied.
    std::size_t copy_pieces(const Line& line, std::string_view raw, char* to) const;
    StyledLine line_at(std::size_t i, std::string_view raw) const;
    const SpanStyle& style_of(std::uint32_t index) const;

    // Finished lines, and where each ended while all of them came from line
    // feeds: until the screen keeps a line, or the store is shrunk.
    std::vector<Line> lines_;
    std::vector<LineEnd> line_ends_;
    std::vector<SpanMark> marks_;
    std::string own_text_;
    std::vector<RawPiece> pieces_;
    std::vector<SpanStyle> styles_;  // all but the default style, which is 0
    // Filled past a few styles, and rebuilt from `styles_` when needed: a
    // copy of the store (the styler hands the holder one with every
    // publication) leaves it behind, so a flood of colours costs no copy of
    // a map per publication.
    // Open addressing over one array: a flood of distinct colours looks each
    // up with one probe into memory, where a node map took several.
    struct StyleLookup {
        struct Slot {
            std::uint64_t key = 0;
            std::uint32_t index = 0;  // the style's index + 1; 0: empty
        };
        std::vector<Slot> slots;  // a power of two, at most half full
        std::size_t count = 0;
        StyleLookup() = default;
        StyleLookup(const StyleLookup&) {}
        StyleLookup& operator=(const StyleLookup& other) {
            if (this != &other) *this = StyleLookup();
            return *this;
        }
        StyleLookup(StyleLookup&&) noexcept = default;
        StyleLookup& operator=(StyleLookup&&) noexcept = default;
    };
    StyleLookup style_lookup_;

    // The open line: its text, runs and the byte the next character writes to.
    std::string open_text_;
    std::vector<SpanMark> open_marks_;
    // The open line's text as raw pieces while it has only been appended to.
    std::vector<RawPiece> open_pieces_;
    bool is_open_pieced_ = true;
    std::size_t cursor_ = 0;
    std::size_t open_raw_end_ = 0;  // just past the raw bytes last written to it

    ScreenSize screen_;
    TailHolder tail_;  // while the screen plays the last screenful

    // The parser's place between chunks: the grid's grammar, so a block
    // reads its output as the screen that may play it does.
    std::size_t fed_ = 0;
    VtParser parser_;
    SpanStyle style_;
    std::uint32_t style_id_ = 0;
};

// A text and its styled lines, owned together.
class StyledText {
public:
    explicit StyledText(std::string_view text, ScreenSize screen = {});
    StyledLines lines() const { return store_.lines(raw_); }
    std::size_t size() const { return lines().size(); }
    bool empty() const { return size() == 0; }
    StyledLine operator[](std::size_t i) const { return lines()[i]; }
    StyledLine back() const { return lines().back(); }
    StyledLines::Iterator begin() const { return StyledLines::Iterator(&view_, 0); }
    StyledLines::Iterator end() const { return StyledLines::Iterator(&view_, view_.size()); }
    operator StyledLines() const { return lines(); }

    StyledText(const StyledText& other) : raw_(other.raw_), store_(other.store_), view_(store_, raw_) {}
    StyledText& operator=(const StyledText&) = delete;

private:
    std::string raw_;
    LineStore store_;
    StyledLines view_;
};

// SGR 30–37 / 256-colour 0–7, and SGR 90–97 / 256-colour 8–15.
inline constexpr std::array<Rgb, 8> normal_palette{{
    {0, 0, 0}, {205, 49, 49}, {13, 188, 121}, {229, 229, 16},
    {36, 114, 200}, {188, 63, 188}, {17, 168, 205}, {229, 229, 229},
}};
inline constexpr std::array<Rgb, 8> bright_palette{{
    {102, 102, 102}, {241, 76, 76}, {35, 209, 139}, {245, 245, 67},
    {59, 142, 234}, {214, 112, 214}, {41, 184, 219}, {255, 255, 255},
}};

// The xterm 256-colour table: the two palettes, a 6×6×6 cube, 24 greys.
Rgb color_256(std::uint8_t index);

// One line per LF; a final LF adds no empty line, and empty input gives none.
StyledText ansi_lines(std::string_view text, ScreenSize screen = {});

// The text as it shows: the lines' texts, each ended by the line feed that
// ended it.
std::string strip_ansi(std::string_view text, ScreenSize screen = {});

// The character whose UTF-8 form starts at byte `at`; a malformed one reads
// as '?', so it still takes one cell.
char32_t code_point_at(std::string_view text, std::size_t at);

// The RGB of a colour word other than 0 in the palettes above.
Rgb colour_word_rgb(std::uint32_t word);

} // namespace qov::shell

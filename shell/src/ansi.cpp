#include "shell/src/ansi.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/src/utf8.hpp"
#include "shell/src/grid.hpp"

namespace qov::shell {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kBackspace = '\x08';
constexpr char kTab = '\t';
constexpr std::size_t kTabStop = 8;

// The 6×6×6 cube of the 256-colour table starts at 16 and the grey ramp at 232.
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;

// No real SGR comes near this; a longer parameter text makes the sequence void
// rather than an unbounded buffer.
constexpr std::size_t kMaxSgrParams = 256;
// Past this many styles, looking one up goes through a hash map.
constexpr std::size_t kLinearStyles = 32;

bool is_between(char c, int low, int high) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

// ECMA-48 byte classes after ESC: intermediates of an nF escape, and the final
// byte that ends it (also the whole of a two-byte escape such as ESC = or ESC 7).
bool is_intermediate(char c) { return is_between(c, 0x20, 0x2f); }
bool is_escape_final(char c) { return is_between(c, 0x30, 0x7e); }
bool is_csi_final(char c) { return is_between(c, 0x40, 0x7e); }
// A CSI whose parameters start with < = > or ? is a private sequence, never SGR
// (for example ESC [ > 4 ; 2 m sets a keyboard mode).
bool is_private_marker(char c) { return is_between(c, 0x3c, 0x3f); }
// OSC, DCS, SOS, PM and APC carry a string up to the string terminator.
bool opens_string(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

struct SpecialBytes {
    std::array<bool, 256> is{};
    constexpr SpecialBytes() {
        for (char c : {kEsc, '\r', '\n', kBackspace, kTab}) is[static_cast<unsigned char>(c)] = true;
    }
};
constexpr SpecialBytes kSpecial;
bool is_special(char c) { return kSpecial.is[static_cast<unsigned char>(c)]; }

// A signed decimal with an optional sign; anything else, or overflow, is 0.
std::int64_t sgr_number(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '-') return 0;
    }
    std::int64_t value = 0;
    const char* end = piece.data() + piece.size();
    auto [stop, error] = std::from_chars(piece.data(), end, value);
    if (error != std::errc() || stop != end) return 0;
    return value;
}

void read_sgr_codes(std::string_view params, std::vector<std::int64_t>& codes) {
    codes.clear();
    std::size_t start = 0;
    for (std::size_t at = 0; at < params.size(); ++at) {
        if (params[at] != ';') continue;
        codes.push_back(sgr_number(params.substr(start, at - start)));
        start = at + 1;
    }
    codes.push_back(sgr_number(params.substr(start)));
}

std::uint8_t low_byte(std::int64_t value) { return static_cast<std::uint8_t>(value); }

void apply_single_code(std::int64_t code, SpanStyle& style) {
    if (code == 0) style = SpanStyle{};
    else if (code == 1) style.bold = true;
    else if (code == 3) style.italic = true;
    else if (code == 4 || code == 21) style.underline = true;
    else if (code == 24) style.underline = false;
    else if (code == 7) style.reverse = true;
    else if (code == 22) style.bold = false;
    else if (code == 23) style.italic = false;
    else if (code == 27) style.reverse = false;
    else if (code >= 30 && code <= 37) style.fg = normal_palette[static_cast<std::size_t>(code - 30)];
    else if (code == 39) style.fg.reset();
    else if (code >= 40 && code <= 47) style.bg = normal_palette[static_cast<std::size_t>(code - 40)];
    else if (code == 49) style.bg.reset();
    else if (code >= 90 && code <= 97) style.fg = bright_palette[static_cast<std::size_t>(code - 90)];
    else if (code >= 100 && code <= 107) style.bg = bright_palette[static_cast<std::size_t>(code - 100)];
}

// Applies the codes left to right. 38 and 48 take a 5;i or 2;r;g;b tail
// (foreground and background); too few codes for the tail use up the rest.
void apply_sgr(const std::vector<std::int64_t>& codes, SpanStyle& style) {
    constexpr std::size_t kIndexedLength = 3, kTrueColorLength = 5;
    const std::size_t count = codes.size();
    std::size_t at = 0;
    while (at < count) {
        const std::int64_t code = codes[at];
        if ((code != 38 && code != 48) || at + 1 >= count || (codes[at + 1] != 5 && codes[at + 1] != 2)) {
            apply_single_code(code, style);
            ++at;
            continue;
        }
        const std::size_t length = codes[at + 1] == 5 ? kIndexedLength : kTrueColorLength;
        if (at + length > count) return;
        std::optional<Rgb>& target = code == 38 ? style.fg : style.bg;
        if (length == kIndexedLength) target = color_256(low_byte(codes[at + 2]));
        else target = Rgb{low_byte(codes[at + 2]), low_byte(codes[at + 3]), low_byte(codes[at + 4])};
        at += length;
    }
}

std::uint64_t packed(const std::optional<Rgb>& rgb) {
    if (!rgb) return 0;
    return (1u << 24) | (std::uint64_t{rgb->r} << 16) | (std::uint64_t{rgb->g} << 8) | rgb->b;
}

std::uint64_t style_key(const SpanStyle& style) {
    return packed(style.fg) | (packed(style.bg) << 25) | (std::uint64_t{style.bold} << 50) |
           (std::uint64_t{style.italic} << 51) | (std::uint64_t{style.reverse} << 52) |
           (std::uint64_t{style.underline} << 53);
}

std::uint8_t cube_level(int level) { return static_cast<std::uint8_t>(level == 0 ? 0 : 55 + 40 * level); }

std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !platform::is_utf8_continuation(c); }));
}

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

// The character starting at byte `at`; a malformed one counts as one cell.
char32_t code_point_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return lead;
    const std::size_t end = platform::next_utf8_char(text, at);
    const int length = static_cast<int>(end - at);
    char32_t code = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = at + 1; i < end; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    return length >= 2 && length <= 4 ? code : U'?';
}

// A view of bytes [start, start + size) of the text, cut to what it holds.
std::string_view slice(std::string_view text, std::size_t start, std::size_t size) {
    if (start > text.size()) return {};
    return text.substr(start, size);
}

} // namespace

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

// --- Views ---------------------------------------------------------------

SpanList::SpanList(std::string_view line, const SpanMark* marks, std::size_t count, const SpanStyle* styles)
    : line_(line), marks_(marks), count_(count), styles_(styles) {}

StyledSpan SpanList::operator[](std::size_t i) const {
    if (count_ == 0) return StyledSpan{line_, std::nullopt, std::nullopt};
    const std::size_t start = marks_[i].start;
    const std::size_t end = i + 1 < count_ ? marks_[i + 1].start : line_.size();
    const SpanStyle& style = styles_[marks_[i].style];
    return StyledSpan{slice(line_, start, end - start), style.fg,           style.bg, style.bold,
                      style.italic,                      style.reverse,      style.underline};
}

bool operator==(const StyledLine& a, const StyledLine& b) {
    return a.text == b.text && std::equal(a.spans.begin(), a.spans.end(), b.spans.begin(), b.spans.end());
}

std::size_t StyledLines::size() const {
    if (store_ == nullptr) return 0;
    return store_->lines_.size() + (store_->open_text_.empty() ? 0 : 1);
}

StyledLine StyledLines::operator[](std::size_t i) const { return store_->line_at(i, raw_); }

bool operator==(const StyledLines& a, const StyledLines& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// --- The store -----------------------------------------------------------

std::string_view LineStore::line_text(const Line& line, std::string_view raw) const {
    return slice(line.is_own_text ? std::string_view(own_text_) : raw, line.text_start, line.text_size);
}

StyledLine LineStore::line_at(std::size_t i, std::string_view raw) const {
    if (i == lines_.size()) {
        return StyledLine{open_text_, SpanList(open_text_, open_marks_.data(), open_marks_.size(), styles_.data())};
    }
    const Line& line = lines_[i];
    const std::size_t end = i + 1 < lines_.size() ? lines_[i + 1].first_mark : marks_.size();
    const std::string_view text = line_text(line, raw);
    return StyledLine{text, SpanList(text, marks_.data() + line.first_mark, end - line.first_mark, styles_.data())};
}

std::string LineStore::plain_text(std::string_view raw) const {
    std::string out;
    for (const Line& line : lines_) out.append(line_text(line, raw)).push_back('\n');
    out.append(open_text_);
    return out;
}

void LineStore::shrink() {
    lines_.shrink_to_fit();
    marks_.shrink_to_fit();
    own_text_.shrink_to_fit();
    style_lookup_ = {};
}

std::size_t LineStore::heap_bytes() const {
    std::size_t bytes = lines_.capacity() * sizeof(Line) + marks_.capacity() * sizeof(SpanMark) +
                        styles_.capacity() * sizeof(SpanStyle) + open_marks_.capacity() * sizeof(SpanMark);
    constexpr std::size_t kShortString = 15;  // held inside the string itself
    for (const std::string* text : {&own_text_, &open_text_, &params_})
        if (text->capacity() > kShortString) bytes += text->capacity() + 1;
    if (!style_lookup_.empty()) bytes += style_lookup_.size() * 32 + style_lookup_.bucket_count() * sizeof(void*);
    return bytes;
}

std::uint32_t LineStore::style_index(const SpanStyle& style) {
    if (styles_.size() <= kLinearStyles) {
        for (std::size_t i = 0; i < styles_.size(); ++i)
            if (styles_[i] == style) return static_cast<std::uint32_t>(i);
    } else {
        if (style_lookup_.empty()) {
            for (std::size_t i = 0; i < styles_.size(); ++i)
                style_lookup_.emplace(style_key(styles_[i]), static_cast<std::uint32_t>(i));
        }
        if (auto found = style_lookup_.find(style_key(style)); found != style_lookup_.end()) return found->second;
    }
    const auto index = static_cast<std::uint32_t>(styles_.size());
    styles_.push_back(style);
    if (!style_lookup_.empty()) style_lookup_.emplace(style_key(style), index);
    return index;
}

void LineStore::feed(std::string_view raw) {
    std::size_t at = fed_;
    while (at < raw.size()) {
        if (scan_ == Scan::Text) {
            at = scan_text(raw, at);
            continue;
        }
        scan_special(raw, at);
        ++at;
    }
    fed_ = raw.size();
}

// Plain text up to the next special byte; returns where it stopped.
std::size_t LineStore::scan_text(std::string_view raw, std::size_t at) {
    const std::size_t start = at;
    while (at < raw.size() && !is_special(raw[at])) ++at;
    if (at > start) write_text(raw.substr(start, at - start), at);
    if (at == raw.size()) return at;
    const char c = raw[at];
    if (c == '\n') end_line(raw);
    else if (c == '\r') cursor_ = 0;
    else if (c == kBackspace) back_one_character();
    else if (c == kTab) tab_forward(raw.substr(0, at + 1));
    else scan_ = Scan::Escape;
    return at + 1;
}

// One byte of an escape sequence.
void LineStore::scan_special(std::string_view raw, std::size_t at) {
    const char c = raw[at];
    switch (scan_) {
    case Scan::Text:
        break;
    case Scan::Escape:
        if (c == '[') {
            scan_ = Scan::Csi;
            params_.clear();
            params_overflow_ = false;
        } else if (opens_string(c)) {
            scan_ = Scan::String;
        } else if (is_intermediate(c)) {
            scan_ = Scan::Intermediate;
        } else {
            scan_ = Scan::Text;
            // A control or non-ASCII byte after ESC: only the ESC goes.
            if (!is_escape_final(c)) scan_text(raw.substr(0, at + 1), at);
        }
        break;
    case Scan::Csi:
        // An ESC inside abandons the sequence and starts the next one.
        if (c == kEsc) scan_ = Scan::Escape;
        else if (is_csi_final(c)) end_csi(c);
        else if (params_.size() < kMaxSgrParams) params_ += c;
        else params_overflow_ = true;
        break;
    case Scan::String:
        if (c == kBel) scan_ = Scan::Text;
        else if (c == kEsc) scan_ = Scan::StringEscape;
        break;
    case Scan::StringEscape:
        // ESC \ ends the string; an ESC before anything else ends it too and
        // starts the next sequence, so none of it shows as text.
        scan_ = Scan::Escape;
        if (c == '\\') scan_ = Scan::Text;
        else scan_special(raw, at);
        break;
    case Scan::Intermediate:
        // ESC, intermediates, one final byte: charset choices like ESC ( B.
        if (is_intermediate(c)) break;
        scan_ = Scan::Text;
        if (!is_escape_final(c)) scan_text(raw.substr(0, at + 1), at);
        break;
    }
}

void LineStore::end_csi(char final_byte) {
    scan_ = Scan::Text;
    if (params_overflow_) return;
    const bool is_private = !params_.empty() && is_private_marker(params_.front());
    if (final_byte == 'm' && !is_private) {
        std::vector<std::int64_t> codes;
        read_sgr_codes(params_, codes);
        apply_sgr(codes, style_);
        style_id_ = style_index(style_);
    } else if (final_byte == 'K' && !is_private) {
        erase_in_line();
    }
}

void LineStore::write_text(std::string_view text, std::size_t raw_end) {
    const std::size_t old_size = open_text_.size();
    std::size_t old_to = old_size;
    if (cursor_ == old_size) {
        open_text_.append(text);
    } else {
        old_to = skip_characters(open_text_, cursor_, character_count(text));
        open_text_.replace(cursor_, old_to - cursor_, text);
    }
    restyle_range(open_marks_, cursor_, old_to, cursor_ + text.size(), old_size, style_id_);
    cursor_ += text.size();
    open_raw_end_ = raw_end;
}

void LineStore::back_one_character() {
    if (cursor_ == 0) return;
    --cursor_;
    while (cursor_ > 0 && platform::is_utf8_continuation(open_text_[cursor_])) --cursor_;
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
    write_text(std::string(target - column, ' '), raw.size());
    style_id_ = style;
}

// ESC [ K and ESC [ 0 K clear from the cursor to the end of the line; ESC [ 2 K
// clears the whole line, the cursor keeping its column.
void LineStore::erase_in_line() {
    const std::int64_t mode = params_.empty() ? 0 : sgr_number(params_);
    if (mode == 0) {
        open_text_.resize(cursor_);
        std::erase_if(open_marks_, [&](const SpanMark& m) { return m.start >= cursor_; });
    } else if (mode == 2) {
        const std::size_t column = character_count(std::string_view(open_text_).substr(0, cursor_));
        open_text_.assign(column, ' ');
        open_marks_.clear();
        if (column > 0) open_marks_.push_back({0, 0});
        cursor_ = column;
    }
}

void LineStore::end_line(std::string_view raw) {
    Line line;
    line.first_mark = static_cast<std::uint32_t>(marks_.size());
    line.text_size = static_cast<std::uint32_t>(open_text_.size());
    const std::size_t size = open_text_.size();
    if (size <= open_raw_end_ && raw.substr(open_raw_end_ - size, size) == open_text_) {
        line.text_start = static_cast<std::uint32_t>(open_raw_end_ - size);
    } else {
        line.text_start = static_cast<std::uint32_t>(own_text_.size());
        line.is_own_text = 1;
        own_text_.append(open_text_);
    }
    const bool is_unstyled = open_marks_.size() == 1 && open_marks_[0].style == 0;
    if (!is_unstyled) marks_.insert(marks_.end(), open_marks_.begin(), open_marks_.end());
    lines_.push_back(line);
    open_text_.clear();
    open_marks_.clear();
    cursor_ = 0;
}

StyledText::StyledText(std::string_view text) : raw_(text), view_(store_, raw_) { store_.feed(raw_); }

StyledText ansi_lines(std::string_view text) { return StyledText(text); }

std::string strip_ansi(std::string_view text) {
    LineStore store;
    store.feed(text);
    return store.plain_text(text);
}

} // namespace qov::shell

#include "shell/src/ansi.hpp"

#include <charconv>

namespace qov::shell {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// The 6×6×6 cube of the 256-colour table starts at 16 and the grey ramp at 232.
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;

struct Style {
    std::optional<Rgb> fg;
    bool bold = false;
};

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

void apply_single_code(std::int64_t code, Style& style) {
    if (code == 0) style = Style{};
    else if (code == 1) style.bold = true;
    else if (code == 22) style.bold = false;
    else if (code >= 30 && code <= 37) style.fg = normal_palette[static_cast<std::size_t>(code - 30)];
    else if (code >= 90 && code <= 97) style.fg = bright_palette[static_cast<std::size_t>(code - 90)];
    else if (code == 39) style.fg.reset();
}

// Applies the codes left to right. 38 and 48 take a 5;i or 2;r;g;b tail; a 48
// is consumed like a 38 but has no effect, since styled output has no background.
void apply_sgr(const std::vector<std::int64_t>& codes, Style& style) {
    constexpr std::size_t kIndexedLength = 3, kTrueColorLength = 5;
    const std::size_t count = codes.size();
    std::size_t at = 0;
    while (at < count) {
        const std::int64_t code = codes[at];
        const bool is_fg = code == 38;
        if ((code != 38 && code != 48) || at + 1 >= count || (codes[at + 1] != 5 && codes[at + 1] != 2)) {
            apply_single_code(code, style);
            ++at;
            continue;
        }
        const std::size_t length = codes[at + 1] == 5 ? kIndexedLength : kTrueColorLength;
        if (at + length > count) return;
        if (is_fg && length == kIndexedLength) style.fg = color_256(low_byte(codes[at + 2]));
        if (is_fg && length == kTrueColorLength)
            style.fg = Rgb{low_byte(codes[at + 2]), low_byte(codes[at + 3]), low_byte(codes[at + 4])};
        at += length;
    }
}

// One pass over the text. The sink receives text chunks with the style they
// carry, `line_feed` for each LF, and `end_run` wherever a run closes: before
// each SGR and at the end.
template <class Sink>
class Scanner {
public:
    Scanner(std::string_view text, Sink& sink) : text_(text), sink_(sink) {}

    void run() {
        const std::size_t size = text_.size();
        std::size_t at = 0;
        while (at < size) {
            const std::size_t start = at;
            while (at < size && !is_special(text_[at])) ++at;
            if (at > start) sink_.text(text_.substr(start, at - start), style_);
            if (at == size) break;
            if (text_[at] == '\n') sink_.line_feed(style_);
            at = text_[at] == kEsc ? after_escape(at + 1) : at + 1;
        }
        sink_.end_run(style_);
    }

private:
    static bool is_special(char c) { return c == kEsc || c == '\r' || c == '\n'; }

    // `at` is just past an ESC; returns where ordinary input resumes.
    std::size_t after_escape(std::size_t at) {
        if (at >= text_.size()) return at;
        const char kind = text_[at];
        if (kind == '[') return after_csi(at + 1);
        if (opens_string(kind)) return after_string(at + 1);
        if (is_intermediate(kind)) return after_nf_escape(at);
        if (is_escape_final(kind)) return at + 1;
        return at;  // a control or non-ASCII byte: only the ESC goes
    }

    // Parameters run up to the final byte. An ESC inside abandons the sequence
    // and starts the next one, as terminals do.
    std::size_t after_csi(std::size_t at) {
        const std::size_t params_start = at;
        while (at < text_.size() && !is_csi_final(text_[at])) {
            if (text_[at] == kEsc) return at;
            ++at;
        }
        if (at >= text_.size()) return at;
        const std::string_view params = text_.substr(params_start, at - params_start);
        if (text_[at] == 'm' && (params.empty() || !is_private_marker(params.front()))) {
            sink_.end_run(style_);
            read_sgr_codes(params, codes_);
            apply_sgr(codes_, style_);
        }
        return at + 1;
    }

    // Ends at BEL or ESC \. An ESC followed by anything else ends the string
    // too, and that ESC starts the next sequence so none of it shows as text.
    std::size_t after_string(std::size_t at) {
        while (at < text_.size()) {
            if (text_[at] == kBel) return at + 1;
            if (text_[at] == kEsc) {
                if (at + 1 < text_.size() && text_[at + 1] == '\\') return at + 2;
                return at;
            }
            ++at;
        }
        return at;
    }

    // ESC, intermediates, one final byte: charset choices like ESC ( B.
    std::size_t after_nf_escape(std::size_t at) {
        while (at < text_.size() && is_intermediate(text_[at])) ++at;
        if (at < text_.size() && is_escape_final(text_[at])) return at + 1;
        return at;
    }

    std::string_view text_;
    Sink& sink_;
    Style style_;
    std::vector<std::int64_t> codes_;
};

struct SpanSink {
    std::vector<StyledSpan> spans;
    std::string run;

    void text(std::string_view chunk, const Style&) { run.append(chunk); }
    void line_feed(const Style&) { run += '\n'; }
    void end_run(const Style& style) {
        if (run.empty()) return;
        spans.push_back(StyledSpan{std::move(run), style.fg, style.bold});
        run.clear();
    }
};

struct PlainSink {
    std::string out;

    void text(std::string_view chunk, const Style&) { out.append(chunk); }
    void line_feed(const Style&) { out += '\n'; }
    void end_run(const Style&) {}
};

// Splits runs at LF as they arrive, so no list of spans is built first. The
// piece of the current run not yet made a span is line.text[piece_start, end).
struct LineSink {
    // Most coloured lines hold a handful of runs; one allocation covers them.
    static constexpr std::size_t kSpansPerLine = 4;

    std::vector<StyledLine> lines;
    StyledLine line;
    std::size_t piece_start = 0;

    void text(std::string_view chunk, const Style&) { line.text.append(chunk); }
    void line_feed(const Style& style) {
        end_run(style);
        lines.push_back(std::move(line));
        line = StyledLine{};
        piece_start = 0;
    }
    void end_run(const Style& style) {
        if (line.text.size() == piece_start) return;
        if (line.spans.empty()) line.spans.reserve(kSpansPerLine);
        line.spans.push_back(StyledSpan{line.text.substr(piece_start), style.fg, style.bold});
        piece_start = line.text.size();
    }
};

std::uint8_t cube_level(int level) { return static_cast<std::uint8_t>(level == 0 ? 0 : 55 + 40 * level); }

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

std::vector<StyledSpan> parse_ansi(std::string_view text) {
    SpanSink sink;
    Scanner<SpanSink>(text, sink).run();
    return std::move(sink.spans);
}

std::string strip_ansi(std::string_view text) {
    PlainSink sink;
    sink.out.reserve(text.size());
    Scanner<PlainSink>(text, sink).run();
    return std::move(sink.out);
}

std::vector<StyledLine> ansi_lines(std::string_view text) {
    LineSink sink;
    Scanner<LineSink>(text, sink).run();
    if (!sink.line.text.empty()) sink.lines.push_back(std::move(sink.line));
    return std::move(sink.lines);
}

} // namespace qov::shell

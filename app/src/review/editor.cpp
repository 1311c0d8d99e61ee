// app/src/review/editor.cpp
#include "app/src/review/editor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <utf8proc.h>

#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"
#include "app/src/core/background.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/thread.hpp"

namespace qov::review {

namespace fs = std::filesystem;

namespace {

// Loads, saves and edits the text behind the review editor, and keeps its highlighting and word
// completions in step with it. The buffer is UTF-8 while carets are character indices, so the word
// functions convert between the two. Highlighting runs for a short budget on the calling thread,
// then a detached worker takes the stale lines and sends batches back through highlight_rx. The
// buffer must be re-highlighted after a change, because that also drops the receiver of a worker
// still busy with the old text.
std::vector<std::int32_t> code_points(std::string_view text) {
    std::vector<std::int32_t> out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        // A bad sequence counts as one code point for one byte, so the loop moves on and ends.
        if (n <= 0) {
            c = 0xFFFD;
            n = 1;
        }
        out.push_back(c);
        p += n;
        left -= n;
    }
    return out;
}

// ASCII is settled without a table lookup; beyond it the Unicode letter and number categories
// count. Combining marks are not among them, so such a mark ends a word.
bool is_word(std::int32_t c) {
    if (c < 0x80) return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        return true;
    default: return false;
    }
}

// The code point at a byte (U+FFFD for a bad sequence) and its length.
std::int32_t decode_at(std::string_view text, std::size_t byte, std::size_t* length = nullptr) {
    // The byte index must be inside the text, as it is read without a check. ASCII returns early
    // and skips the decoder.
    const auto lead = static_cast<unsigned char>(text[byte]);
    if (lead < 0x80) {
        if (length) *length = 1;
        return lead;
    }
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + byte),
                                          static_cast<utf8proc_ssize_t>(text.size() - byte), &c);
    // The length is at least 1 even for a bad sequence; collect_words adds it to its index and
    // would otherwise stay in place.
    if (n <= 0) {
        c = 0xFFFD;
        n = 1;
    }
    if (length) *length = static_cast<std::size_t>(n);
    return c;
}

bool is_numeric(std::int32_t c) {
    const utf8proc_category_t cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

// Encodes the half-open range from begin to end, so equal bounds give an empty string. Four bytes
// hold the longest UTF-8 sequence.
std::string encode(const std::vector<std::int32_t>& points, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        utf8proc_uint8_t buffer[4];
        const utf8proc_ssize_t n = utf8proc_encode_char(points[i], buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

// Keywords for which identifier_at_cursor gives nothing, so no definition is looked up for them.
// The comparison is exact and minds case, which is why both "self" and "Self" are listed.
constexpr std::string_view kStopWords[] = {
    "fn",     "let",    "pub",   "use",   "mut",      "impl",   "for",  "while", "if",    "else",
    "match",  "return", "struct", "enum", "const",    "static", "trait", "where", "async", "await",
    "self",   "Self",   "super", "crate", "mod",      "type",   "dyn",  "ref",   "move",  "loop",
    "break",  "continue", "in",  "as",    "true",     "false",  "def",  "class", "import", "from",
    "None",   "True",   "False", "function", "var",   "new",    "this", "and",   "not",   "or",
};

std::string file_name(const fs::path& path) { return core::lossy_utf8(path.filename().string()); }

// A keystroke's own re-tokenizing stops here; what is left goes to a worker.
constexpr auto kEditHighlightBudget = std::chrono::milliseconds(3);
// The read for the editor tokenizes the top of the file this long.
constexpr auto kOpenHighlightBudget = std::chrono::milliseconds(20);
constexpr std::size_t kHighlightBatchLines = 256;

// The stale lines go to a new worker; a running one is dropped with its
// receiver (its next send fails and it ends).
void start_highlight_job(OpenFile& file, std::optional<std::size_t> look_line) {
    // The old receiver goes before the check for stale lines, so batches made from an earlier text
    // cannot arrive even when no new worker is needed.
    file.highlight_rx.reset();
    syntax::HighlightedText& h = file.highlighted;
    if (!syntax::has_stale_lines(h)) return;
    const std::size_t first = h.stale_from;
    auto [tx, rx] = platform::make_channel<syntax::HighlightBatch>();
    file.highlight_rx = std::move(rx);
    platform::spawn_detached(
        [tx = std::move(tx), language = h.language, text = file.text, first,
         state = first > 0 ? h.states[first - 1] : syntax::LineState(), look_line]() {
            syntax::highlight_in_batches(language, text, first, state, look_line, kHighlightBatchLines,
                                         [&](syntax::HighlightBatch batch) {
                                             if (!tx.send(std::move(batch))) return false;
                                             // The batch waits in the channel until the UI thread
                                             // takes it, so a repaint is requested for each one
                                             // sent.
                                             core::request_repaint();
                                             return true;
                                         },
                                         [&] { return tx.is_wanted(); });
        },
        "review-highlight");
}

} // namespace

// The texts themselves are compared, so an edit that is undone by hand makes the file unmodified
// again.
bool is_modified(const OpenFile& file) { return file.text != file.saved_text; }

EditorRead read_editor_file(const fs::path& path, std::uint32_t line) {
    EditorRead read{path, line, false, {}};
    const std::string refusal = file_name(path) + " is too large or not text \xE2\x80\x94 not opened in the editor";
    // O_NONBLOCK: a FIFO must not hang the worker; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        read.text_or_refusal.emplace<1>("Couldn't open " + file_name(path) + " \xE2\x80\x94 " + std::strerror(errno));
        return read;
    }
    // The open descriptor is checked and not the path, so the file that was checked is the one
    // that is read, even if the path is replaced in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxEditorBytes) {
        ::close(fd);
        read.text_or_refusal.emplace<1>(refusal);
        return read;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            // A read interrupted by a signal has moved nothing, so it is tried again.
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat. Stopping here keeps the text within one buffer, 64
        // KiB, of the limit, and the check below then refuses it.
        if (text.size() > kMaxEditorBytes) break;
    }
    ::close(fd);
    // A NUL byte is valid UTF-8, so the encoding check alone would let it through. The NUL search
    // covers only the first 8192 bytes, the encoding check the whole text.
    const std::string_view probe = std::string_view(text).substr(0, kTextProbeBytes);
    if (text.size() > kMaxEditorBytes || probe.find('\0') != std::string_view::npos || !platform::is_valid_utf8(text)) {
        read.text_or_refusal.emplace<1>(refusal);
        return read;
    }
    read.highlighted = syntax::new_highlighted_text(syntax::language_name_for_ext(core::lossy_utf8(path.filename().string())));
    // The lines must be tokenized before the text is moved into the result below. What the 20 ms
    // leave stale is handed to a worker when new_open_file gets this highlighting.
    syntax::update_highlighted_text(read.highlighted, text, std::chrono::steady_clock::now() + kOpenHighlightBudget);
    read.text_or_refusal.emplace<0>(std::move(text));
    return read;
}

std::optional<std::string> save_editor_file(const fs::path& path, std::string_view text) {
    Result<void> written = platform::write_file_atomic(path, text, {.temp_suffix = ".qov-save"});
    if (written) return std::nullopt;
    // The system's reason ends the detail, after the step and the path.
    const std::string& detail = written.error().detail;
    // The last ": " counts, so one inside the path does no harm: "rename /a: b: Permission denied"
    // gives "Permission denied". A detail without the separator is returned whole.
    const std::size_t reason = detail.rfind(": ");
    return reason == std::string::npos ? detail : detail.substr(reason + 2);
}

OpenFile new_open_file(const fs::path& root, const fs::path& path, std::string text, std::uint32_t line,
                       std::optional<syntax::HighlightedText> highlighted) {
    OpenFile file;
    file.path = path;
    std::error_code error;
    const fs::path relative = fs::relative(path, root, error);
    // With root /p, /p/src/a.rs is shown as src/a.rs. For /q/a.rs the relative path would begin
    // with "..", so the full path is shown instead.
    const bool under_root = !error && !relative.empty() && *relative.begin() != "..";
    file.rel_path = core::lossy_utf8((under_root ? relative : path).generic_string());
    file.language = syntax::language_name_for_ext(file.rel_path);
    // Copied before the move on the next line; both texts then start equal and the file counts as
    // unmodified.
    file.saved_text = text;
    file.text = std::move(text);
    file.scroll_line = line;
    if (highlighted) {
        file.highlighted = std::move(*highlighted);
    } else {
        file.highlighted = syntax::new_highlighted_text(file.language);
        // The deadline is already reached, so the tokenizing is left to the worker started below.
        syntax::update_highlighted_text(file.highlighted, file.text, std::chrono::steady_clock::now());
    }
    start_highlight_job(file, line > 4 ? std::optional<std::size_t>(line - 4) : std::nullopt);
    return file;
}

void rehighlight_open_file(OpenFile& file, std::optional<std::size_t> look_line) {
    // This must come first: it brings stale_from up to date with the new text, and
    // start_highlight_job reads it to choose where the worker begins.
    syntax::update_highlighted_text(file.highlighted, file.text, std::chrono::steady_clock::now() + kEditHighlightBudget);
    start_highlight_job(file, look_line);
}

// Empties the channel without waiting. An empty channel keeps its receiver for the next call,
// while a closed one is reset, which also ends the loop.
bool take_highlight_batches(OpenFile& file) {
    bool changed = false;
    while (file.highlight_rx) {
        platform::RecvResult<syntax::HighlightBatch> got = file.highlight_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) break;
        if (!got) {
            file.highlight_rx.reset();  // the worker is done
            break;
        }
        changed |= syntax::apply_highlight_batch(file.highlighted, std::move(*got));
    }
    return changed;
}

std::size_t line_start_char(std::string_view text, std::uint32_t line) {
    std::size_t byte = 0;
    for (std::uint32_t l = 1; l < line; ++l) {
        const std::size_t nl = text.find('\n', byte);
        if (nl == std::string_view::npos) {
            byte = text.size();
            break;
        }
        byte = nl + 1;
    }
    // Characters are the bytes that begin one (the buffer is UTF-8).
    return static_cast<std::size_t>(std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The index names the character itself and not the gap before it: in "foo(bar)" index 4 gives
// "bar" and index 3, the bracket, gives nothing. An index at or past the end gives nothing too.
std::optional<std::string> identifier_at_cursor(std::string_view text, std::size_t char_index) {
    const std::vector<std::int32_t> points = code_points(text);
    if (char_index >= points.size() || !is_word(points[char_index])) return std::nullopt;
    std::size_t begin = char_index, end = char_index + 1;
    while (begin > 0 && is_word(points[begin - 1])) --begin;
    while (end < points.size() && is_word(points[end])) ++end;
    // A word that starts with a digit, such as "2nd" or "0xff", is a number and not a name.
    if (is_numeric(points[begin])) return std::nullopt;
    std::string word = encode(points, begin, end);
    // The length is in bytes: "id" is dropped, while a single character of three bytes passes.
    if (word.size() <= 2) return std::nullopt;
    if (std::find(std::begin(kStopWords), std::end(kStopWords), word) != std::end(kStopWords)) return std::nullopt;
    return word;
}

// Only the part left of the caret is returned, so a caret between "foo" and "bar" in "foobar"
// gives "foo". After a space or at the start of the text the result is empty.
std::string word_before_cursor(std::string_view text, std::size_t char_index) {
    // Only the bytes before the caret matter: walk back from there.
    const std::size_t end = char_to_byte_offset(text, char_index);
    std::size_t begin = end;
    while (begin > 0) {
        // Continuation bytes have the form 10xxxxxx; stepping over them finds the byte where the
        // character begins.
        std::size_t lead = begin - 1;
        while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        if (!is_word(decode_at(text, lead))) break;
        begin = lead;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> collect_words(std::string_view text, std::string_view prefix) {
    // One pass over the bytes; only words that begin with the prefix are
    // made into strings.
    std::set<std::string> seen;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        if (!is_word(decode_at(text, i, &length))) {
            i += length;
            continue;
        }
        const std::size_t begin = i;
        // Read before the loop below moves i past the word; only its first character decides.
        const bool numeric = is_numeric(decode_at(text, i));
        while (i < text.size() && is_word(decode_at(text, i, &length))) i += length;
        const std::string_view word = text.substr(begin, i - begin);
        // The word must be longer than the prefix, so what has been typed so far is not offered as
        // its own completion.
        if (word.size() > prefix.size() && word.starts_with(prefix) && !numeric) seen.emplace(word);
    }
    std::vector<std::string> words(seen.begin(), seen.end());
    if (words.size() > 8) words.resize(8);
    return words;
}

// The lead byte gives each character's length, so the text must be valid UTF-8. In "aé b" index 2
// gives byte 3, one for "a" and two for "é". An index past the end gives the text's size.
std::size_t char_to_byte_offset(std::string_view text, std::size_t char_index) {
    std::size_t byte = 0;
    for (std::size_t c = 0; c < char_index; ++c) {
        if (byte >= text.size()) return text.size();
        const auto lead = static_cast<unsigned char>(text[byte]);
        byte += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return std::min(byte, text.size());
}

void refresh_completions(OpenFile& file, std::size_t char_index) {
    // Cleared before the length check, so deleting back to one character also removes the old
    // list.
    file.completions.clear();
    const std::string prefix = word_before_cursor(file.text, char_index);
    // Code points are counted and not bytes: a lone "é" is two bytes long but still too short.
    if (code_points(prefix).size() < 2) return;
    file.completions = collect_words(file.text, prefix);
    file.completion_prefix = prefix;
    file.completion_index = 0;
}

// Only the part after the prefix is inserted: prefix "fo" and word "foobar" add "obar", and a
// caret at 2 moves to 6. The caret must still stand right behind completion_prefix. Highlighting
// and change_pending are not touched here.
std::size_t accept_completion(OpenFile& file, std::size_t char_index) {
    if (file.completions.empty()) return char_index;
    // The list is not empty here, so size() - 1 cannot wrap. The word is a reference into the
    // list, which is why `rest` is copied out before the list is cleared.
    const std::string& word = file.completions[std::min(file.completion_index, file.completions.size() - 1)];
    const std::string rest = word.substr(std::min(word.size(), file.completion_prefix.size()));
    file.text.insert(char_to_byte_offset(file.text, char_index), rest);
    file.completions.clear();
    return char_index + code_points(rest).size();
}

} // namespace qov::review

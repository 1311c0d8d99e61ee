// app/src/review/editor.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/src/syntax/highlight.hpp"
#include "app/src/review/cargo_check.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"

namespace qov::review {

// What a save job reports: the text it wrote, or why it could not.
struct SaveOutcome {
    std::string written;
    std::optional<std::string> error;
};

// The file open in the review page's editor; UI thread only. Its buffer is
// always the text of `path`: another file is another OpenFile, with a
// serial (and so a text field) of its own.
struct OpenFile {
    std::uint64_t serial = 0;
    std::filesystem::path path;
    std::string rel_path;  // shown in the header
    std::string language;  // the extension text
    std::string text;      // the buffer being edited
    std::string saved_text;
    std::vector<std::pair<std::uint64_t, std::string>> errors;  // (line, message)

    std::vector<std::string> completions;
    std::string completion_prefix;
    std::size_t completion_index = 0;

    std::optional<std::uint32_t> scroll_line;  // taken once by the view
    // A jump's line: the caret goes to its start once the field has the
    // keyboard, which the view asks for.
    std::optional<std::uint32_t> caret_line;
    int caret_focus_asks = 0;
    syntax::HighlightedText highlighted;  // its stale lines are a worker's
    std::optional<platform::Receiver<syntax::HighlightBatch>> highlight_rx;

    bool close_armed = false;  // a modified buffer closes on the second click
    std::optional<platform::Receiver<SaveOutcome>> save_rx;
    std::optional<std::string> save_error;  // "✗ Couldn't save — …"

    // The language server sees edits through debounced whole-text changes.
    platform::SteadyTime last_edit{};
    std::int64_t version = 0;  // the last one sent
    bool change_pending = false;
    std::optional<platform::Receiver<EditorErrors>> cargo_check_rx;
    bool cargo_checking = false;
};

bool is_modified(const OpenFile& file);

// A file read for the editor on a worker: its text, or the line the page
// shows instead.
struct EditorRead {
    std::filesystem::path path;
    std::uint32_t line = 1;
    bool drops_edits = false;  // the user asked twice: it replaces a modified buffer
    std::variant<std::string, std::string> text_or_refusal;  // index 0: the text
    syntax::HighlightedText highlighted;  // of the text: its lines, and as many runs as a moment gave
};

inline constexpr std::uintmax_t kMaxEditorBytes = 8u << 20;
inline constexpr std::size_t kTextProbeBytes = 8192;

// The file as text, or "{name} is too large or not text — not opened in the
// editor" (over 8 MiB, a NUL byte in its first 8 KiB, not a regular file, or
// not UTF-8), or "Couldn't open {name} — {reason}".
EditorRead read_editor_file(const std::filesystem::path& path, std::uint32_t line);

// Writes text to the file (through a link, to its target) by a new
// temporary file beside it renamed over it, keeping the file's mode; the
// reason when that fails, with the file unchanged.
std::optional<std::string> save_editor_file(const std::filesystem::path& path, std::string_view text);

// A new OpenFile; without `highlighted` its lines are split here, all stale
// (for a worker to tokenize).
OpenFile new_open_file(const std::filesystem::path& root, const std::filesystem::path& path, std::string text,
                       std::uint32_t line, std::optional<syntax::HighlightedText> highlighted = std::nullopt);

// After the buffer changed: its lines are re-tokenized on this thread for a
// few milliseconds from the edit, and the lines that leaves stale go to a
// worker (a new one: the old one's line numbers may be off now), which
// tokenizes the rows at `look_line` first when they are far ahead of it.
void rehighlight_open_file(OpenFile& file, std::optional<std::size_t> look_line = std::nullopt);
// Takes the worker's batches that arrived; true when runs changed.
bool take_highlight_batches(OpenFile& file);

// The character index where a 1-based line begins; the end for a line past
// the last.
std::size_t line_start_char(std::string_view text, std::uint32_t line);

// Word characters are Unicode letters and digits and "_".
std::optional<std::string> identifier_at_cursor(std::string_view text, std::size_t char_index);
std::string word_before_cursor(std::string_view text, std::size_t char_index);
// At most 8 distinct words longer than the prefix that begin with it, in
// byte order.
std::vector<std::string> collect_words(std::string_view text, std::string_view prefix);
std::size_t char_to_byte_offset(std::string_view text, std::size_t char_index);

// After an edit with the caret at char_index: the completions of the word
// being typed (two characters or more), else none.
void refresh_completions(OpenFile& file, std::size_t char_index);
// The rest of the highlighted completion goes in at the caret; the caret's
// new character index.
std::size_t accept_completion(OpenFile& file, std::size_t char_index);

} // namespace qov::review

// app/src/syntax/highlight.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/syntax/textmate.hpp"
#include "app/src/syntax/theme.hpp"

namespace qov::syntax {

// A stretch of one line in one style.
struct StyledRun {
    std::uint32_t begin = 0, end = 0;  // bytes of the line
    Style style;
    bool operator==(const StyledRun&) const = default;
};
using LineRuns = std::vector<StyledRun>;

// The grammar's scope name for a language name: a file extension ("rs",
// "py", "hpp") or a code block's label ("python", "c++", "bash"); empty when
// none is built in. Exact, as the language name is: "RS" has none.
std::string scope_for_language(std::string_view language);

// The language name of a path: the text after the last dot of its last
// component ("txt" when there is none; a leading dot does not count).
std::string language_name_for_ext(std::string_view path);

// Runs of one line: tokens of the same style merged, the default style
// (plain text) left out.
LineRuns runs_of(const std::vector<Token>& tokens);

// A text highlighted line by line that keeps each line's end state, so an
// edit re-tokenizes from the first changed line until the states meet
// again. Lines from `stale_from` on have runs not known to be right (old
// ones, moved with their lines, or none) until they are tokenized again.
// UI thread or one worker at a time.
struct HighlightedText {
    std::string language;
    std::string scope;  // empty: plain text
    std::vector<std::string> lines;
    std::vector<LineState> states;  // after each line
    std::vector<LineRuns> runs;
    std::size_t stale_from = 0;
    std::size_t retokenized = 0;  // lines tokenized by the last update
};

using HighlightDeadline = std::chrono::steady_clock::time_point;

HighlightedText new_highlighted_text(std::string_view language);
// Brings the lines up to date with `content`: the changed ones are spliced
// in and tokenized from the first of them until a line ends in the state it
// had before, or to the end. With a deadline it stops once that passes (and
// tokenizes nothing when it has passed); the lines it did not reach are
// stale then.
void update_highlighted_text(HighlightedText& text, std::string_view content,
                             std::optional<HighlightDeadline> deadline = std::nullopt);
bool has_stale_lines(const HighlightedText& text);

// Runs of lines tokenized away from the text they belong to.
struct HighlightBatch {
    std::size_t first = 0;  // the line of runs[0]
    std::vector<LineRuns> runs;
    std::vector<LineState> states;
    bool provisional = false;  // tokenized from a guessed state: runs only, the lines stay stale
};

// Tokenizes the lines of `content` (split as the text splits them) from
// `first`, after `state`, to the end, handing over a batch every
// `batch_lines` lines; stops when `send` returns false or, between lines,
// when `wanted` does. With `look_first`,
// the lines there are tokenized first from an empty state, so far-off rows
// in view get colours before the pass from the top reaches them. Blocking:
// a worker's body.
void highlight_in_batches(std::string_view language, std::string_view content, std::size_t first, LineState state,
                          std::optional<std::size_t> look_first, std::size_t batch_lines,
                          const std::function<bool(HighlightBatch)>& send, const std::function<bool()>& wanted);
// Takes a batch made for the text as it is; one that does not continue from
// the first stale line is dropped. True when it changed runs.
bool apply_highlight_batch(HighlightedText& text, HighlightBatch batch);

// Tokenizes lines one at a time with a compiled grammar lent to it for its
// life, styled by `theme` (which lives for the program); the caller keeps the
// state of each stream of lines (the two sides of a diff are two).
class LineHighlighter {
public:
    explicit LineHighlighter(std::string_view language, const Theme& theme = code_theme());
    ~LineHighlighter();
    LineHighlighter(const LineHighlighter&) = delete;
    LineHighlighter& operator=(const LineHighlighter&) = delete;

    LineRuns next(std::string_view line, LineState& state);

private:
    std::string scope_;
    const Theme* theme_;
    GrammarPtr grammar_;
};

// Lines the calling thread has tokenized so far: what shows that a thread
// (the UI's) leaves the tokenizing to workers.
std::size_t lines_tokenized_on_this_thread();

// The runs of every line of a text from one whole pass of the functions
// above: what an edited or batch-highlighted text must come to.
std::vector<LineRuns> highlight_code(std::string_view code, std::string_view language);

} // namespace qov::syntax

// app/src/markdown_view/markdown.hpp
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/src/markdown_view/code_runs.hpp"
#include "platform/src/clock.hpp"
#include "ui/src/text_selection.hpp"
#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::markdown_view {

// Markdown of agent answers and plans. The text is cut into prose, pipe
// tables and fenced code by a line scanner; prose and tables are parsed once
// per text by cmark-gfm into a layout of our own that is drawn each frame,
// code blocks get a frame, a label and a copy button. Raw HTML is shown as
// text. Links go through the link rules (links.hpp). UI thread only, apart
// from the pure functions.

// Moves indented fences to the first column and takes the fence's indent off
// the lines inside. Returns `text` itself when it holds no ``` or ~~~ fence,
// else a view of `storage`, which it fills.
std::string_view normalize_code_fences(std::string_view text, std::string& storage);

// One piece of a text, in text order; views into the caller's text.
struct MdSegment {
    enum class Kind : std::uint8_t { Prose, Table, Code };
    Kind kind = Kind::Prose;
    std::string_view text;   // the slice; for Code the body between the fences
    std::string_view label;  // Code only: the language after the opening fence
};
std::vector<MdSegment> segment_markdown(std::string_view text);

// The syntax name the highlighter gets for a fence label.
std::string_view code_syntax_for_label(std::string_view label);

// How a layout is set: the family of ordinary text and the palette.
struct MdStyle {
    ui::FontFamily family = ui::FontFamily::Monospace;
    float size = 13;
    bool light = false;
    bool operator==(const MdStyle&) const = default;
};

// What a run of a paragraph is besides its text.
struct MdRunMark {
    std::int32_t link = -1;  // index into MdLayout::links, -1 for none
    bool is_struck = false;
    bool operator==(const MdRunMark&) const = default;
};

// A laid-out paragraph: its runs and, per run, its mark.
struct MdParagraph {
    std::vector<ui::TextRun> runs;
    std::vector<MdRunMark> marks;
};

enum class MdAlign : std::uint8_t { Left, Centre, Right };

struct MdBlock {
    enum class Kind : std::uint8_t { Paragraph, Heading, Code, Rule, Table };
    Kind kind = Kind::Paragraph;
    int list_depth = 0, quote_depth = 0;
    std::string marker;  // "•" or "3." on an item's first block
    int marker_digits = 0;  // digits past the first of the enclosing ordered lists' widest numbers
    bool is_tight = false;  // follows the block before it inside a tight list
    MdParagraph text;    // Paragraph, Heading, Code
    // Table: rows × columns cells, the first row the header.
    std::size_t columns = 0;
    std::vector<MdAlign> aligns;
    std::vector<MdParagraph> cells;
};

struct MdLayout {
    std::vector<MdBlock> blocks;
    std::vector<std::string> links;  // link targets as written
};

// Parses one prose or table slice. Pure, any thread.
MdLayout layout_markdown(std::string_view text, const MdStyle& style);
// Bytes the calling thread has given layout_markdown so far: what shows that
// the UI thread leaves a huge answer to the layout worker.
std::size_t markdown_bytes_laid_out_on_this_thread();

// Prose or a table longer than this is laid out on a worker: the frame draws
// the layout the slice had until the worker's comes. A streaming answer's
// tail is shorter, so it is laid out in the frame, without a flicker.
inline constexpr std::size_t kMdWorkerLayoutBytes = 128 * 1024;

// One slice linkified and laid out, for the text hashed `text_hash`.
struct MdLaidOut {
    std::uint64_t text_hash = 0;
    MdStyle style;
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const MdLayout> layout;
};
// What a reader sees of the layout: the blocks' text, one line each.
std::string layout_visible_text(const MdLayout& layout);

// Parsed segments of the texts a pane draws, by GUI id and text hash; a
// changed text replaces its entry. Owned by whoever holds the texts.
struct MarkdownCache {
    struct Entry {
        std::uint64_t text_hash = 0;
        MdStyle style;
        std::shared_ptr<const std::string> text;  // linkified prose, or a code body with its NUL
        std::shared_ptr<const MdLayout> layout;   // prose and tables only
        std::uint64_t drawn_in = 0;               // the sweep period it was last drawn in
        // Laying out a long slice; one job at a time, its answer kept only if
        // the slice is still the one it was asked for.
        std::optional<platform::Receiver<MdLaidOut>> layout_job;
        // A code body's runs come from the code worker; lines they do not
        // cover (yet) are painted plain.
        CodeRuns code;                            // the last runs that came, for the body hashed `code_for`
        std::uint64_t code_for = 0;
        std::optional<platform::Receiver<CodeRuns>> code_job;  // tokenizing the body hashed `code_job_for`
        std::uint64_t code_job_for = 0;
        platform::SteadyTime code_job_started{};
    };
    std::unordered_map<ImGuiID, Entry> entries;
    // Runs by body and syntax, so a body drawn again (laid out anew, under
    // another id) is not tokenized again. Swept with the entries.
    std::unordered_map<std::uint64_t, CodeRuns> code_runs;
    std::uint64_t frames = 0;
    std::uint64_t period = 0;
    const platform::Clock* clock = nullptr;  // the process's when unset
};

// A growing code block is tokenized again at most this often.
inline constexpr std::chrono::milliseconds kCodeRetokenizeInterval{250};

// Frames between two sweeps of a cache.
inline constexpr std::uint64_t kMarkdownSweepFrames = 900;

// Counts one frame of the cache's owner; every kMarkdownSweepFrames frames
// it drops the entries not drawn since the last sweep (a cleared transcript,
// answers long scrolled away), which are parsed again if they come back.
void begin_markdown_frame(MarkdownCache& cache);

// Paragraphs and table cells drawn as rows of a mouse selection, numbered
// from `first_row` in reading order (segment, block, cell); code blocks are
// selectable fields of their own.
struct MdSelectable {
    ui::KeptSelection& kept;
    std::uint64_t first_row = 0;
    ImU32 colour = 0;
};
// Rows one text takes at most: the next text starts `kMdSelectableRows` on.
inline constexpr std::uint64_t kMdSelectableRows = std::uint64_t{1} << 40;

// Draws `text` into the current layout, its ids under the current id stack
// (push the pane, kind and index first).
void render_agent_markdown(ui::Frame& f, MarkdownCache& cache, std::string_view text, const MdStyle& style,
                           const MdSelectable* selectable = nullptr);
// One prose or table slice, segment `index`.
void render_md_prose(ui::Frame& f, MarkdownCache& cache, std::string_view slice, std::size_t index,
                     const MdStyle& style, const MdSelectable* selectable = nullptr);
// Header (label, copy button) and body of one fenced block, segment `index`.
void draw_code_block(ui::Frame& f, MarkdownCache& cache, std::string_view label, std::string_view body,
                     std::size_t index, const MdStyle& style);
// The copy glyph: copies `body` on a click and shows a check for 1.5 s.
bool draw_copy_code_button(ui::Frame& f, std::string_view body, ImGuiID id, bool light);

} // namespace qov::markdown_view

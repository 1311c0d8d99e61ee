// app/src/markdown_view/markdown_layout.cpp
// cmark-gfm's tree turned into the blocks and runs the markdown view draws.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/src/markdown_view/markdown.hpp"

#include "app/src/widgets/theme.hpp"

namespace qov::markdown_view {
namespace {

// Parses one markdown slice with cmark-gfm and flattens the tree into a plain list of blocks,
// where nesting survives only as depth numbers, markers and flags. layout_markdown feeds the text
// to a parser whose memory comes from the calling thread's arena, then LayoutBuilder walks the
// finished tree recursively and appends blocks in reading order. Text and link targets are copied
// into strings of the layout, so the arena can be reset before the layout is handed out. The arena
// is shared by whatever parses on one thread, so one parse has to end before the next begins
// there.
constexpr int kMaxHeadingLevel = 6;
// Caps two separate counts: list plus quote depth of a block, and the nesting of styles and links
// inside one paragraph.
constexpr int kMaxNesting = 32;
// Factors on the style's size, indexed by level - 1: at size 13 a level 1 heading is set at 18.85.
constexpr float kHeadingScale[kMaxHeadingLevel] = {1.45f, 1.3f, 1.15f, 1.05f, 1.0f, 1.0f};

struct Colours {
    ImU32 text, strong, link, code_back;
};
Colours colours_for(bool light) {
    constexpr widgets::Themed kStrong = widgets::theme_pair(widgets::Token::text_strong);
    constexpr widgets::Themed kCodeBack = widgets::theme_pair(widgets::Token::fill_inline_code);
    return {widgets::theme_colour(widgets::Token::text_primary, light), kStrong(light), widgets::theme_colour(widgets::Token::accent, light), kCodeBack(light)};
}

// cmark takes every node, buffer and list of a parse from the allocator
// one at a time and gives each back alone; a parse here takes them from
// blocks the thread keeps, and a layout lets go of all of them at once.
class ParseArena {
public:
    ParseArena() = default;
    // large_ holds raw malloc pointers, which a copy would free a second time.
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() { release(); }

    // Returns the address just past a Header that records the size, which resize needs later. With
    // 16-byte alignment and a 16-byte header, take(10) uses 16 + 16 = 32 bytes of the block.
    void* take(std::size_t size) {
        const std::size_t need = round_up(size) + sizeof(Header);
        // Anything over 16 KiB, header included, gets its own malloc. So opening a new block never
        // abandons more than a quarter of the old one.
        if (need > kBlockBytes / 4) return take_large(size);
        if (blocks_.empty() || used_ + need > kBlockBytes) next_block();
        char* at = blocks_[block_].get() + used_;
        used_ += need;
        last_ = at;
        return stamp(at, Header{size, kSmall});
    }

    void* resize(void* old, std::size_t size) {
        // A null pointer means a fresh allocation, as with realloc.
        if (!old) return take(size);
        Header& header = header_of(old);
        if (header.large != kSmall) {
            // realloc carries the header along, so its index still names the right slot in large_.
            // That slot must get the new address, or reset would free the old one.
            void* grown = std::realloc(&header, sizeof(Header) + size);
            if (!grown) std::abort();
            large_[header_of_raw(grown).large] = grown;
            header_of_raw(grown).size = size;
            return static_cast<char*>(grown) + sizeof(Header);
        }
        // Buffers grow at the end of the block they were last taken from.
        char* raw = reinterpret_cast<char*>(&header);
        // Only the latest small allocation has nothing behind it, so only it can change size in
        // place. It may outgrow the quarter-block limit this way and still counts as small, up to
        // the block's end.
        if (raw == last_ && raw + sizeof(Header) + round_up(size) <= blocks_[block_].get() + kBlockBytes) {
            // Sets the fill level from the buffer's start, which works for shrinking too: a buffer
            // whose header is at offset 4096, resized to 100 bytes, leaves used_ at 4096 + 16 +
            // 112 = 4224.
            used_ = static_cast<std::size_t>(raw - blocks_[block_].get()) + sizeof(Header) + round_up(size);
            header.size = size;
            return old;
        }
        // The old bytes stay where they are, unused, until the reset.
        void* moved = take(size);
        std::memcpy(moved, old, std::min(header.size, size));
        return moved;
    }

    // Keeps the first block for the next parse.
    void reset() {
        for (void* p : large_) std::free(p);
        large_.clear();
        // The min matters for an arena with no blocks yet: resizing to 1 would add a null block,
        // which take would then write through.
        blocks_.resize(std::min<std::size_t>(blocks_.size(), 1));
        block_ = 0, used_ = 0, last_ = nullptr;
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    // The largest size_t, which no index into large_ can reach.
    static constexpr std::size_t kSmall = ~std::size_t{0};
    struct Header {
        std::size_t size;
        std::size_t large;  // index into large_, or kSmall
    };
    // The caller's memory starts right after the header, so a header of another size would
    // misalign it.
    static_assert(sizeof(Header) % alignof(std::max_align_t) == 0);

    // Rounds up to a multiple of the strictest alignment, which has to be a power of two for the
    // mask to work. With 16: 1 gives 16, 16 stays 16, 17 gives 32.
    static std::size_t round_up(std::size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }
    static Header& header_of_raw(void* raw) { return *static_cast<Header*>(raw); }
    static Header& header_of(void* p) { return *reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header)); }
    static void* stamp(char* raw, Header header) {
        std::memcpy(raw, &header, sizeof header);
        return raw + sizeof(Header);
    }

    void next_block() {
        // With no blocks yet, block_ already names the one about to be added.
        if (!blocks_.empty()) ++block_;
        if (block_ == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        used_ = 0;
    }

    void* take_large(std::size_t size) {
        void* raw = std::malloc(sizeof(Header) + size);
        if (!raw) std::abort();
        large_.push_back(raw);
        last_ = nullptr;
        // The index is read after the push, so it is the slot just filled.
        return stamp(static_cast<char*>(raw), Header{size, large_.size() - 1});
    }

    // Only the malloc'ed pieces need freeing by hand; the blocks go with their unique_ptrs.
    void release() {
        for (void* p : large_) std::free(p);
        large_.clear();
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<void*> large_;
    std::size_t block_ = 0, used_ = 0;
    char* last_ = nullptr;  // the small allocation taken last
};

// One arena a thread, so the UI thread and a worker can parse at the same time without a lock. A
// tree must stay on the thread that parsed it.
thread_local ParseArena parse_arena;

void* arena_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    // A wrapped product would hand out less memory than was asked for, so it ends the process
    // instead.
    if (__builtin_mul_overflow(count, size, &bytes)) std::abort();
    void* p = parse_arena.take(bytes);
    // Blocks start uninitialised and the kept one still holds bytes of the last parse, so the
    // zeroes calloc promises have to be written here.
    std::memset(p, 0, bytes);
    return p;
}
void* arena_realloc(void* p, std::size_t size) { return parse_arena.resize(p, size); }
// Does nothing, as single pieces are not reclaimed; the reset takes them all.
void arena_free(void*) {}
cmark_mem arena_mem{arena_calloc, arena_realloc, arena_free};

// The parser and its tree live in the arena: letting go of it frees them
// without walking the tree.
struct ArenaParse {
    ArenaParse() = default;
    ArenaParse(const ArenaParse&) = delete;
    ArenaParse& operator=(const ArenaParse&) = delete;
    // Ends the life of everything the thread's arena gave out. No node or literal may be used
    // after this, and a second ArenaParse nested on the same thread would pull the memory from
    // under the first.
    ~ArenaParse() { parse_arena.reset(); }
};

// Extension node types get their values when they are registered, so they can't be case labels and
// are told apart by name.
bool is_type(cmark_node* node, const char* name) { return std::strcmp(cmark_node_get_type_string(node), name) == 0; }

// The inline styles in force while walking a paragraph.
struct InlineState {
    // Copied at each level of nesting, so a style set for one node ends with that node and adds to
    // those around it. A size of 0 stands for the style's own size.
    bool emphasis = false, strong = false, struck = false;
    std::int32_t link = -1;
    float size = 0;
};

class LayoutBuilder {
public:
    LayoutBuilder(const MdStyle& style) : style_(style), colours_(colours_for(style.light)) {}

    // Moves the layout out, so it is called once, after the walk.
    MdLayout take() { return std::move(layout_); }

    // A block a top-level node at least: blocks are large to move as the vector grows.
    void reserve_for(cmark_node* doc) {
        // Counts direct children only. A list counts as one here but yields a block or more per
        // item, so the vector may still grow.
        std::size_t top = 0;
        for (cmark_node* c = cmark_node_first_child(doc); c; c = cmark_node_next(c)) ++top;
        layout_.blocks.reserve(top);
    }

    // Appends the blocks of one node and its subtree. Quotes and lists add no block for themselves
    // but raise the depth passed down; `marker` goes to the first block that comes out.
    void block(cmark_node* node, int list_depth, int quote_depth, const std::string& marker) {
        // Deeper text is drawn at the cap, so no answer can exhaust the stack.
        if (list_depth + quote_depth >= kMaxNesting && cmark_node_first_child(node) != nullptr) {
            MdBlock b;
            b.kind = MdBlock::Kind::Paragraph, b.list_depth = list_depth, b.quote_depth = quote_depth, b.marker = marker;
            // Past the cap the whole subtree becomes one paragraph in plain style. 20 lists and 12
            // quotes reach it together; a childless node such as a code block is still laid out
            // normally.
            text_run(b.text, flat_text(node), InlineState{});
            layout_.blocks.push_back(std::move(b));
            return;
        }
        std::string pending_marker = marker;
        // Gives the marker away once: in an item "3." with a quote of two paragraphs, the first
        // gets "3." and the second an empty string.
        auto next_marker = [&] { return std::exchange(pending_marker, std::string()); };
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
            for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c))
                block(c, list_depth, quote_depth, next_marker());
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c))
                block(c, list_depth, quote_depth + 1, next_marker());
            break;
        case CMARK_NODE_LIST: list(node, list_depth, quote_depth, next_marker()); break;
        case CMARK_NODE_PARAGRAPH: text_block(node, MdBlock::Kind::Paragraph, list_depth, quote_depth, marker, 0); break;
        case CMARK_NODE_HEADING: {
            // Keeps the index into kHeadingScale within 0 to 5.
            const int level = std::clamp(cmark_node_get_heading_level(node), 1, kMaxHeadingLevel);
            text_block(node, MdBlock::Kind::Heading, list_depth, quote_depth, marker, style_.size * kHeadingScale[level - 1]);
            break;
        }
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK: literal_block(node, list_depth, quote_depth, marker); break;
        case CMARK_NODE_THEMATIC_BREAK: {
            MdBlock rule;
            rule.kind = MdBlock::Kind::Rule, rule.list_depth = list_depth, rule.quote_depth = quote_depth;
            rule.marker = marker;
            layout_.blocks.push_back(std::move(rule));
            break;
        }
        default:
            if (is_type(node, "table")) table(node, list_depth, quote_depth, marker);
            else
                for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c))
                    block(c, list_depth, quote_depth, next_marker());
        }
    }

private:
    void list(cmark_node* node, int list_depth, int quote_depth, std::string marker) {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        int number = cmark_node_get_list_start(node);
        const std::size_t first = layout_.blocks.size();
        // Where this list's own blocks begin. A block holding the outer item's marker belongs to
        // the enclosing list and must not be shifted by this list's digits.
        std::size_t own_first = first;
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
            std::string item_marker = ordered ? std::to_string(number++) + "." : "•";
            // A list opening another list's item keeps that item's marker first.
            if (!marker.empty()) {
                // Happens at most once, on the first item, because the exchange below empties
                // `marker`. "- 1. x" gives a textless block with "•" at depth 1, then "1." with
                // its text at depth 2.
                ++own_first;
                MdBlock outer;
                outer.list_depth = list_depth, outer.quote_depth = quote_depth;
                outer.marker = std::exchange(marker, std::string());
                layout_.blocks.push_back(std::move(outer));
            }
            const std::size_t before = layout_.blocks.size();
            for (cmark_node* c = cmark_node_first_child(item); c; c = cmark_node_next(c))
                block(c, list_depth + 1, quote_depth, std::exchange(item_marker, std::string()));
            if (layout_.blocks.size() == before) {  // an empty item still shows its marker
                MdBlock empty;
                empty.list_depth = list_depth + 1, empty.quote_depth = quote_depth;
                // With no children the marker was never handed on, so it is still here.
                empty.marker = item_marker;
                layout_.blocks.push_back(std::move(empty));
            }
        }
        // Skips the list's first block, which follows something outside the list. Blocks of nested
        // lists are in the range too.
        if (cmark_node_get_list_tight(node))
            for (std::size_t i = first + 1; i < layout_.blocks.size(); ++i) layout_.blocks[i].is_tight = true;
        // "10." needs more room than "9.": the items' text, nested blocks
        // with it, moves right by the widest number's further digits.
        const int digits = ordered ? static_cast<int>(std::to_string(number - 1).size()) - 1 : 0;
        // Adds rather than sets, because nested lists have already put their digits on the same
        // blocks: a list up to 10 inside one up to 100 ends with 1 + 2 = 3.
        for (std::size_t i = own_first; i < layout_.blocks.size(); ++i) layout_.blocks[i].marker_digits += digits;
    }

    void text_block(cmark_node* node, MdBlock::Kind kind, int list_depth, int quote_depth, const std::string& marker,
                    float size) {
        MdBlock b;
        b.kind = kind, b.list_depth = list_depth, b.quote_depth = quote_depth, b.marker = marker;
        InlineState state;
        state.size = size;
        // Headings are bold throughout, by the same flag as strong text.
        state.strong = kind == MdBlock::Kind::Heading;
        inlines(node, state, gathered_);
        b.text = take_gathered();
        layout_.blocks.push_back(std::move(b));
    }

    void literal_block(cmark_node* node, int list_depth, int quote_depth, const std::string& marker) {
        MdBlock b;
        b.kind = MdBlock::Kind::Code, b.list_depth = list_depth, b.quote_depth = quote_depth, b.marker = marker;
        // A missing literal becomes an empty string. The newlines at the end go because they would
        // draw as blank lines; if nothing else is left, the block stays without a run.
        std::string literal = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
        while (!literal.empty() && literal.back() == '\n') literal.pop_back();
        ui::TextRun run(std::move(literal), colours_.text, ui::FontFamily::Monospace, style_.size);
        add_run(b.text, std::move(run), InlineState{});
        layout_.blocks.push_back(std::move(b));
    }

    void table(cmark_node* node, int list_depth, int quote_depth, const std::string& marker) {
        MdBlock b;
        b.kind = MdBlock::Kind::Table, b.list_depth = list_depth, b.quote_depth = quote_depth, b.marker = marker;
        b.columns = cmark_gfm_extensions_get_table_columns(node);
        const std::uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(node);
        for (std::size_t c = 0; c < b.columns; ++c) {
            // cmark gives one letter a column; a column without one, or a missing array, falls to
            // the left.
            const char a = aligns ? static_cast<char>(aligns[c]) : 0;
            b.aligns.push_back(a == 'c' ? MdAlign::Centre : a == 'r' ? MdAlign::Right : MdAlign::Left);
        }
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
            const bool header = cmark_gfm_extensions_get_table_row_is_header(row);
            std::size_t filled = 0;
            // Each row is brought to exactly `columns` cells, extra ones dropped and missing ones
            // added empty below. That lets a reader find row r, column c at cells[r * columns +
            // c], such as cells[5] for row 1, column 2 of three columns.
            for (cmark_node* cell = cmark_node_first_child(row); cell && filled < b.columns;
                 cell = cmark_node_next(cell), ++filled) {
                InlineState state;
                state.strong = header;
                inlines(cell, state, gathered_);
                b.cells.push_back(take_gathered());
            }
            for (; filled < b.columns; ++filled) b.cells.emplace_back();
        }
        layout_.blocks.push_back(std::move(b));
    }

    // A paragraph's runs gather in one paragraph kept for the whole layout
    // and move to one of their exact size: each vector is allocated once.
    MdParagraph take_gathered() {
        MdParagraph p;
        p.runs.reserve(gathered_.runs.size());
        // Moves the strings out and copies the marks. Clearing then empties both vectors but keeps
        // their room for the next paragraph.
        std::move(gathered_.runs.begin(), gathered_.runs.end(), std::back_inserter(p.runs));
        p.marks = gathered_.marks;
        gathered_.runs.clear();
        gathered_.marks.clear();
        return p;
    }

    void add_run(MdParagraph& p, ui::TextRun run, const InlineState& state) {
        // An empty run is dropped together with its mark. Runs and marks are pushed as a pair
        // here, so runs[i] and marks[i] belong together.
        if (run.text.empty()) return;
        p.runs.push_back(std::move(run));
        p.marks.push_back(MdRunMark{state.link, state.struck});
    }

    void text_run(MdParagraph& p, std::string text, const InlineState& state, bool is_code = false) {
        // A link keeps the link colour even inside strong text or a heading; it is still bold
        // there.
        ImU32 colour = state.link >= 0 ? colours_.link : state.strong ? colours_.strong : colours_.text;
        ui::TextRun run(std::move(text), colour, is_code ? ui::FontFamily::Monospace : style_.family,
                        state.size > 0 ? state.size : style_.size);
        run.bold = state.strong;
        run.italic = state.emphasis;
        if (is_code) run.background = colours_.code_back;
        add_run(p, std::move(run), state);
    }

    // Every literal of the subtree in document order, walked without recursion.
    static std::string flat_text(cmark_node* root) {
        std::string text;
        cmark_iter* iter = cmark_iter_new(root);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* n = cmark_iter_get_node(iter);
            const cmark_node_type type = cmark_node_get_type(n);
            if (event == CMARK_EVENT_ENTER) {
                // Link targets are not literals, so below the cap a link leaves only its text.
                if (const char* literal = cmark_node_get_literal(n)) text += literal;
                if (type == CMARK_NODE_SOFTBREAK) text += ' ';
                if (type == CMARK_NODE_LINEBREAK) text += '\n';
            } else if (event == CMARK_EVENT_EXIT && (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) &&
                       !text.empty() && text.back() != '\n') {
                // Separates blocks that would otherwise run together: paragraphs "a" and "b" give
                // "a\nb", the last newline being trimmed at the end.
                text += '\n';
            }
        }
        cmark_iter_free(iter);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Appends the runs of the parent's children to `p`. `depth` starts at 0 for each paragraph or
    // cell, whatever the block depth; at the cap the rest is one run in the styles then in force.
    void inlines(cmark_node* parent, const InlineState& state, MdParagraph& p, int depth = 0) {
        if (depth >= kMaxNesting) {
            text_run(p, flat_text(parent), state);
            return;
        }
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            const char* literal = cmark_node_get_literal(n);
            InlineState inner = state;
            switch (cmark_node_get_type(n)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE: text_run(p, literal ? literal : "", state); break;
            case CMARK_NODE_CODE: text_run(p, literal ? literal : "", state, true); break;
            case CMARK_NODE_SOFTBREAK: text_run(p, " ", state); break;
            case CMARK_NODE_LINEBREAK: text_run(p, "\n", state); break;
            case CMARK_NODE_EMPH: inner.emphasis = true, inlines(n, inner, p, depth + 1); break;
            case CMARK_NODE_STRONG: inner.strong = true, inlines(n, inner, p, depth + 1); break;
            case CMARK_NODE_LINK:
            case CMARK_NODE_IMAGE: {
                const char* url = cmark_node_get_url(n);
                // Taken before the target is added, so it is the new entry's index. An image
                // inside a link gets its own entry, and its description carries that one instead
                // of the outer link's.
                inner.link = static_cast<std::int32_t>(layout_.links.size());
                layout_.links.emplace_back(url ? url : "");
                inlines(n, inner, p, depth + 1);
                break;
            }
            default:
                if (is_type(n, "strikethrough")) inner.struck = true;
                inlines(n, inner, p, depth + 1);
            }
        }
    }

    MdStyle style_;
    Colours colours_;
    MdLayout layout_;
    MdParagraph gathered_;
};

thread_local std::size_t laid_out_here = 0;

} // namespace

MdLayout layout_markdown(std::string_view text, const MdStyle& style) {
    // The registration is not safe to race: the layout worker may be first.
    static std::once_flag registered;
    std::call_once(registered, cmark_gfm_core_extensions_ensure_registered);
    laid_out_here += text.size();
    LayoutBuilder builder(style);
    {
        // Must come before the parser and close before the return. The builder lives outside this
        // scope and owns its strings, so it outlives the tree.
        const ArenaParse in_arena;
        // Has no matching free call: parser and tree go with the arena.
        cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, &arena_mem);
        for (const char* name : {"table", "strikethrough"})
            if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser, ext);
        cmark_parser_feed(parser, text.data(), text.size());
        cmark_node* doc = cmark_parser_finish(parser);
        builder.reserve_for(doc);
        builder.block(doc, 0, 0, "");
    }
    return builder.take();
}

std::size_t markdown_bytes_laid_out_on_this_thread() { return laid_out_here; }

// Cells of a table all go on one line, each followed by a space: a header a, b over 1, 2 gives "a
// b 1 2 ". Markers are left out, and a rule gives an empty line.
std::string layout_visible_text(const MdLayout& layout) {
    std::string out;
    auto paragraph = [&](const MdParagraph& p) {
        for (const ui::TextRun& run : p.runs) out += run.text;
    };
    for (const MdBlock& b : layout.blocks) {
        if (b.kind == MdBlock::Kind::Table) {
            for (const MdParagraph& cell : b.cells) {
                paragraph(cell);
                out += ' ';
            }
        } else {
            paragraph(b.text);
        }
        out += '\n';
    }
    return out;
}

} // namespace qov::markdown_view

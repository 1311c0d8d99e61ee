// app/src/agent/tools/pdf/typst_markup.cpp
#include "app/src/agent/tools/pdf/typst_markup.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <variant>

#include "app/src/agent/tools/pdf/fill.hpp"
#include "app/src/agent/tools/pdf/image_files.hpp"
#include "app/src/agent/tools/pdf/markdown_tree.hpp"
#include "app/src/agent/tools/pdf/status_words.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools::pdf {
namespace {

// Walks a parsed Markdown tree once and writes Typst markup, collecting the image bytes that the
// markup refers to. TypstWriter reacts to enter and exit events; current() picks the buffer that
// inline output goes to, so table cells, quotes and footnotes are gathered first and wrapped when
// their node closes. Text is escaped as it enters a buffer, so finished buffers are inserted as
// markup without a second escape. The order of use is construct, walk, take: the constructor
// writes the preamble and title, walk ends with the footnotes, and take moves the result out.
constexpr std::uintmax_t kTypstImageCap = 3'145'728;
// Applied to a table cell after its escapes are removed, so backslashes do not count towards the
// length.
constexpr std::size_t kMaxBadgeChars = 32;

// Typst set and show rules affect what follows them, so this text has to come before the title and
// the body. Heading styles exist for levels 1 to 3, matching the cap in enter().
constexpr std::string_view kPreamble =
    "#set page(margin: (x: 16mm, y: 18mm))\n"
    "#set text(font: (\"Liberation Sans\", \"Ubuntu\", \"Noto Emoji\"), size: 10.5pt, fill: rgb(\"#1f2937\"))\n"
    "#set par(leading: 0.65em)\n"
    "#show raw: set text(font: (\"Hack\", \"Noto Emoji\"), size: 8.7pt)\n"
    "#show link: set text(fill: rgb(\"#2563eb\"))\n"
    "#show heading.where(level: 1): it => block(below: 12pt,\n"
    "  stroke: (bottom: 3pt + rgb(\"#2563eb\")), inset: (bottom: 8pt), width: 100%,\n"
    "  text(size: 22pt, weight: 800, fill: rgb(\"#1d4ed8\"), it.body))\n"
    "#show heading.where(level: 2): it => block(above: 14pt, below: 8pt,\n"
    "  stroke: (left: 4pt + rgb(\"#6366f1\")), inset: (left: 8pt),\n"
    "  text(size: 13.5pt, weight: 700, fill: rgb(\"#1e1b4b\"), it.body))\n"
    "#show heading.where(level: 3): it => block(above: 11pt, below: 6pt,\n"
    "  text(size: 11.5pt, weight: 700, fill: rgb(\"#475569\"), it.body))\n"
    "#show raw.where(block: true): it => block(\n"
    "  fill: rgb(\"#0f172a\"), radius: 8pt, inset: 11pt, width: 100%,\n"
    "  text(fill: rgb(\"#e2e8f0\"), it))\n";

constexpr std::string_view kRule = "#line(length: 100%, stroke: 0.5pt + rgb(\"#e5e7eb\"))";

// Process-wide and only growing, so virtual paths never repeat.
std::atomic<std::uint64_t> image_counter{0};

// Characters the markup reads as syntax, each written with a backslash.
constexpr std::array<bool, 256> kMarkupSpecial = [] {
    std::array<bool, 256> table{};
    // The cast keeps bytes of 0x80 and above from becoming negative indexes; they are not in the
    // table, so multi-byte UTF-8 characters pass through whole.
    for (char c : std::string_view("\"#$'*+-/<=>@[\\]_`~")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// Copies runs of plain bytes and leaves each special byte to start the next run. For "a*b" it
// appends "a" and a backslash, sets copied to 1, and the final append adds "*b", giving "a\*b".
void append_markup_escaped(std::string& out, std::string_view text) {
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!kMarkupSpecial[static_cast<unsigned char>(text[at])]) continue;
        out.append(text.substr(copied, at - copied)).push_back('\\');
        copied = at;
    }
    out.append(text.substr(copied));
}

// Works like append_markup_escaped, but inside a quoted Typst string just the backslash and the
// double quote need escaping.
void append_typst_escaped(std::string& out, std::string_view text) {
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' && text[at] != '"') continue;
        out.append(text.substr(copied, at - copied)).push_back('\\');
        copied = at;
    }
    out.append(text.substr(copied));
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the search would match at each position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void append_note(std::string& out, std::string_view note) {
    out += "\n#text(fill: rgb(\"#94a3b8\"), style: \"italic\", size: 8.5pt)[";
    append_markup_escaped(out, note);
    out += "]\n";
}

// Takes plain text, not markup: it trims and escapes the text itself. The leading "#box" is also
// what table() looks for to leave a cell alone.
void append_badge(std::string& out, StatusTone tone, std::string_view text) {
    const Palette p = tone_palette(tone);
    out.append("#box(fill: rgb(\"").append(p.fill).append("\"), stroke: 0.5pt + rgb(\"").append(p.border);
    out.append("\"), radius: 9pt, inset: (x: 7pt, y: 1.5pt), text(fill: rgb(\"").append(p.text);
    out += "\"), size: 8.5pt, weight: 600)[";
    append_markup_escaped(out, platform::trim_unicode(text));
    out += "])";
}

class TypstWriter {
public:
    // source is kept as a view and must outlive the writer, while base_dir is copied.
    TypstWriter(std::string_view source, std::string_view title, const std::filesystem::path& base_dir)
        : source_(source), base_dir_(base_dir) {
        // Badges and boxes make the markup longer than its source; room
        // left untouched costs nothing.
        doc_.markup.reserve(kPreamble.size() + source.size() * 3);
        doc_.markup = kPreamble;
        doc_.markup += "#heading(level: 1)[";
        append_markup_escaped(doc_.markup, title);
        doc_.markup += "]\n";
    }

    void walk(cmark_node* root) {
        cmark_iter* iter = cmark_iter_new(root);
        // Container nodes give an enter and an exit event, leaf nodes such as text, code and
        // breaks just an enter. That is why leaves are written completely in enter().
        for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter);
            if (ev == CMARK_EVENT_ENTER) enter(node);
            else exit(node);
        }
        cmark_iter_free(iter);
        // Written after the walk, so the notes land at the end of the document wherever they were
        // defined.
        write_footnotes();
    }

    TypstDocument take() { return std::move(doc_); }

private:
    // The innermost open context has to win: a cell inside a quote collects into the cell, not the
    // quote. Markup produced inside an image's alternative text goes to description_, which is
    // dropped when the image closes.
    std::string& current() {
        if (image_depth_ > 0) return description_;
        if (cell_) return *cell_;
        if (footnote_label_) return footnote_;
        if (quote_depth_ > 0) return quote_;
        return doc_.markup;
    }
    // Goes straight to the document whichever buffer is open. Images, tables, thematic breaks and
    // call-out boxes use it.
    std::string& body() { return doc_.markup; }

    // Two spaces per nesting level: 0 for the outermost list, 2 for a list inside it, 4 for the
    // next. The empty check keeps the unsigned subtraction from wrapping.
    std::size_t indent() const { return 2 * (lists_.empty() ? 0 : lists_.size() - 1); }

    void enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH: paragraph_start(node); break;
        case CMARK_NODE_HEADING: {
            const int level = cmark_node_get_heading_level(node);
            // Levels 4 to 6 are written as 3, the deepest level the preamble styles.
            current().append("\n#heading(level: ").append(std::to_string(level >= 3 ? 3 : level)).append(")[");
            break;
        }
        case CMARK_NODE_EMPH: current() += "_"; break;
        case CMARK_NODE_STRONG: current() += "*"; break;
        case CMARK_NODE_LINK: {
            std::string& out = current();
            out += "#link(\"";
            const char* url = cmark_node_get_url(node);
            append_typst_escaped(out, url ? url : "");
            out += "\")[";
            break;
        }
        case CMARK_NODE_CODE: {
            std::string& out = current();
            // Code is passed as a string to raw(), so backticks in it cannot end the code and
            // string escaping is sufficient.
            out += "#box(fill: rgb(\"#fdf2f8\"), radius: 4pt, inset: (x: 4pt, y: 0.5pt), text(fill: rgb(\"#9d174d\"), raw(\"";
            append_typst_escaped(out, node_literal(node));
            out += "\")))";
            break;
        }
        case CMARK_NODE_SOFTBREAK: current() += " "; break;
        // A backslash followed by a newline is Typst's forced line break.
        case CMARK_NODE_LINEBREAK: current() += " \\\n"; break;
        case CMARK_NODE_THEMATIC_BREAK: body().append("\n").append(kRule).append("\n"); break;
        case CMARK_NODE_FOOTNOTE_REFERENCE: {
            std::string& out = current();
            out += "#super[";
            append_markup_escaped(out, footnote_label(node));
            out += "]";
            break;
        }
        case CMARK_NODE_TEXT: text(node_literal(node)); break;
        case CMARK_NODE_HTML_INLINE: raw_html(node_literal(node)); break;
        case CMARK_NODE_HTML_BLOCK: html_block(node_literal(node)); break;
        // The stack holds true for an ordered list; its size is the nesting depth that indent()
        // uses.
        case CMARK_NODE_LIST: lists_.push_back(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST); break;
        case CMARK_NODE_ITEM: item_start(node); break;
        case CMARK_NODE_BLOCK_QUOTE:
            // Nested quotes share the buffer of the outermost one, so a quote within a quote ends
            // up in a single box.
            if (quote_depth_++ == 0) quote_.clear();
            break;
        case CMARK_NODE_CODE_BLOCK: code_block(node); break;
        case CMARK_NODE_IMAGE: image(cmark_node_get_url(node) ? cmark_node_get_url(node) : ""); break;
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            // Setting the label is what makes current() collect into footnote_ until the
            // definition closes.
            footnote_label_ = footnote_label(node);
            footnote_.clear();
            break;
        default:
            // Extension node types are registered at run time and are not constants, so they
            // cannot be case labels here.
            if (cmark_node_get_syntax_extension(node)) extension_enter(node);
            break;
        }
    }

    void exit(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            // A paragraph in a tight list adds no newline; the next item's marker begins with its
            // own.
            if (!is_tight_paragraph(node)) current() += "\n";
            break;
        case CMARK_NODE_HEADING: current() += "]\n"; break;
        case CMARK_NODE_EMPH: current() += "_"; break;
        case CMARK_NODE_STRONG: current() += "*"; break;
        case CMARK_NODE_LINK: current() += "]"; break;
        case CMARK_NODE_LIST:
            lists_.pop_back();
            // Only the outermost list adds the closing newline; an inner list still sits inside
            // its parent's item.
            if (lists_.empty()) current() += "\n";
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            // The box is built when the outermost quote closes, after the depth has returned to 0.
            if (--quote_depth_ == 0) callout();
            break;
        case CMARK_NODE_IMAGE:
            if (image_depth_ > 0) --image_depth_;
            description_.clear();
            break;
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            // Enter set the label for this same definition, so the dereference holds. Resetting it
            // afterwards sends later output back to the document.
            footnotes_.emplace_back(*footnote_label_, std::string(platform::trim_unicode(footnote_)));
            footnote_label_.reset();
            break;
        default:
            if (cmark_node_get_syntax_extension(node)) extension_exit(node);
            break;
        }
    }

    void extension_enter(cmark_node* node) {
        if (is_node(node, ExtensionNode::Strikethrough)) current() += "#strike[";
        else if (is_node(node, ExtensionNode::Table)) {
            // At least one column, because table() uses this count both for the column list and to
            // split off the header.
            columns_ = std::max<int>(1, cmark_gfm_extensions_get_table_columns(node));
            cells_.clear();
        } else if (is_node(node, ExtensionNode::TableCell)) cell_.emplace();
    }

    void extension_exit(cmark_node* node) {
        if (is_node(node, ExtensionNode::Strikethrough)) current() += "]";
        else if (is_node(node, ExtensionNode::TableCell)) {
            // Cells are stored row after row in one flat list. Resetting cell_ lets current() fall
            // back to the surrounding buffer.
            cells_.push_back(std::move(*cell_));
            cell_.reset();
        } else if (is_node(node, ExtensionNode::Table)) table();
    }

    // The label as written; the source's lines are found once, at the first
    // note.
    std::string footnote_label(cmark_node* node) {
        if (!lines_) lines_.emplace(source_);
        return pdf::footnote_label(node, *lines_);
    }

    // A block after an item's first one is indented under the marker so it
    // stays in the item.
    void append_block_start(std::string& out, cmark_node* node) const {
        cmark_node* parent = cmark_node_parent(node);
        if (!parent || cmark_node_get_type(parent) != CMARK_NODE_ITEM || lists_.empty()) {
            out += '\n';
            return;
        }
        // The first block shares the line with the item's marker, so it gets no break of its own.
        if (cmark_node_first_child(parent) == node) return;
        out += '\n';
        // Two spaces beyond the marker's indent: 2 in an outermost list, 4 in a list nested once.
        out.append(indent() + 2, ' ');
    }

    // A loose item's first paragraph goes on the marker's line.
    void paragraph_start(cmark_node* node) {
        if (!is_tight_paragraph(node)) append_block_start(current(), node);
    }

    void item_start(cmark_node* node) {
        std::string& out = current();
        out += '\n';
        // An item in a list nested once begins with a newline, two spaces and its marker.
        out.append(indent(), ' ');
        // Typst numbers "+" items itself, so no number is written.
        out += lists_.back() ? "+ " : "- ";
        if (is_node(node, "tasklist")) out += cmark_gfm_extensions_get_tasklist_item_checked(node) ? "\u2611 " : "\u2610 ";
    }

    void text(std::string_view t) {
        // Alternative text is not shown, so it is dropped before any status check.
        if (image_depth_ > 0) return;
        // Cells get no pill here: table() decides once the whole cell is known, since its text can
        // arrive in several nodes.
        if (cell_) {
            append_markup_escaped(*cell_, t);
            return;
        }
        std::string& out = current();
        // Both halves must match, a listed label and a value that is a status word. Otherwise the
        // whole text falls through to plain escaping, colon included.
        if (auto split = split_status_label(t)) {
            if (std::optional<StatusTone> tone = status_tone(split->second)) {
                out += '*';
                append_markup_escaped(out, split->first);
                out += ":* ";
                append_badge(out, *tone, split->second);
                return;
            }
        }
        append_markup_escaped(out, t);
    }

    // Line-break tags become newlines, then a fragment whose first visible character is "<" is
    // dropped. So "<br>" leaves a newline, "<b>" leaves nothing, and "see <b>" is kept with its
    // brackets escaped.
    void raw_html(std::string_view html) {
        std::string t = replace_all(std::string(html), "<br>", "\n");
        t = replace_all(std::move(t), "<br/>", "\n");
        t = replace_all(std::move(t), "<br />", "\n");
        const std::size_t first = t.find_first_not_of(" \t\r\n\f\v");
        if (first != std::string::npos && t[first] == '<') return;
        append_markup_escaped(current(), t);
    }

    // The parser gives a block as one literal; the generator sees it line by line.
    void html_block(std::string_view literal) {
        // Each line keeps its newline and is judged alone: in a block of "<div>", "hello" and
        // "</div>" the tag lines vanish and "hello" stays.
        while (!literal.empty()) {
            const std::size_t end = literal.find('\n');
            const std::size_t take = end == std::string_view::npos ? literal.size() : end + 1;
            raw_html(literal.substr(0, take));
            literal.remove_prefix(take);
        }
    }

    void code_block(cmark_node* node) {
        const char* info_text = cmark_node_get_fence_info(node);
        int length = 0, offset = 0;
        char fence = 0;
        // An info string counts only for a fenced block; an indented one has no language.
        std::string_view info = cmark_node_get_fenced(node, &length, &offset, &fence) && info_text ? info_text : "";
        info = platform::trim_unicode(info);
        // The language is the first word, so "rust ignore" gives "rust". Without a blank the whole
        // info string is used.
        const std::string_view lang = info.substr(0, info.find_first_of(" \t"));
        std::string_view code = node_literal(node);
        while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
        std::string& out = current();
        append_block_start(out, node);
        out += "#raw(block: true, ";
        // The argument is left out altogether when no language was given, rather than passed as an
        // empty string.
        if (!lang.empty()) {
            out += "lang: \"";
            append_typst_escaped(out, lang);
            out += "\", ";
        }
        out += '"';
        append_typst_escaped(out, code);
        out += "\")\n";
    }

    void callout() {
        // quote_ already holds markup, so it is inserted below without escaping, and the kind is
        // judged from that markup rather than from the source text.
        const std::string_view content = platform::trim_unicode(quote_);
        const Palette colours = callout_palette(callout_kind(content));
        std::string& out = body();
        out.append("\n#block(fill: rgb(\"").append(colours.fill).append("\"), stroke: (left: 4pt + rgb(\"").append(colours.border);
        out.append("\")), radius: (right: 6pt), inset: 8pt, width: 100%, text(fill: rgb(\"").append(colours.text);
        out.append("\"))[").append(content).append("])\n");
    }

    void table() {
        std::string& out = body();
        out += "\n#table(columns: (";
        // Equal shares of the width: three columns give "1fr, 1fr, 1fr".
        for (int i = 0; i < columns_; ++i) out += i == 0 ? "1fr" : ", 1fr";
        // Row 0 is the header and gets the dark fill; after it even rows are light grey and odd
        // rows white.
        out += "), stroke: 0.5pt + rgb(\"#d1d5db\"), inset: (x: 8pt, y: 4.5pt), fill: (_, row) => if row == 0 { "
               "rgb(\"#1e293b\") } else if calc.even(row) { rgb(\"#f8fafc\") } else { white },\n";
        // The first row's worth of cells forms the header. The minimum keeps the loop within
        // cells_ when there are fewer cells than columns.
        const std::size_t header = std::min<std::size_t>(cells_.size(), static_cast<std::size_t>(columns_));
        out += "table.header(";
        for (std::size_t i = 0; i < header; ++i) {
            if (i > 0) out += ", ";
            out.append("[#text(fill: white, weight: 600)[").append(platform::trim_unicode(cells_[i])).append("]]");
        }
        out += "),\n";
        std::string unescaped;
        for (std::size_t i = header; i < cells_.size(); ++i) {
            const std::string_view t = platform::trim_unicode(cells_[i]);
            unescaped.assign(t);
            // Status words are compared as plain text, so the escapes added by text() are taken
            // out first: "on\-hold" is tested as "on-hold".
            std::erase(unescaped, '\\');
            std::optional<StatusTone> tone;
            // A cell that holds inline code or a link must keep its markup, so it is not tested
            // for a status.
            if (platform::char_count(unescaped) <= kMaxBadgeChars && unescaped.find("#box") == std::string::npos &&
                unescaped.find("#link") == std::string::npos)
                tone = status_tone(unescaped);
            out += '[';
            // The pill is built from the unescaped copy because append_badge escapes again;
            // passing t would double the backslashes. Cells without a tone keep their original
            // markup.
            if (tone) append_badge(out, *tone, unescaped);
            else out += t;
            out += "],\n";
        }
        out += ")\n";
    }

    void image(std::string_view destination) {
        // The picture or its note is written on entry. Raising the depth afterwards diverts the
        // child nodes, which are the alternative text, until exit() lowers it again.
        image_markup(destination);
        ++image_depth_;
    }

    void image_markup(std::string_view d) {
        // Remote images are not fetched; the reader gets a note with the address instead. The
        // prefixes are compared case-sensitively.
        if (d.starts_with("http://") || d.starts_with("https://")) {
            append_note(body(), fill("[external image not embedded: {}]", {d}));
            return;
        }
        const std::filesystem::path path = image_path(d, base_dir_);
        // The cap is 3 × 1,048,576 = 3,145,728 bytes, which the note rounds to 3MB.
        auto read = read_image_file(path, kTypstImageCap);
        if (auto* failure = std::get_if<ImageReadFailure>(&read)) {
            append_note(body(), *failure == ImageReadFailure::TooLarge ? fill("[image too large (>3MB): {}]", {d})
                                                                       : fill("[image not found: {}]", {d}));
            return;
        }
        std::string bytes = std::move(std::get<std::string>(read));
        const std::optional<std::string> ext = lower_extension(path);
        // Drawn before the type is checked, so an unsupported or unreadable image leaves a gap in
        // the numbering. fetch_add returns the old value, so numbers start at 0.
        const std::uint64_t n = image_counter.fetch_add(1);
        std::string virtual_path;
        // A path without an extension compares unequal to each name here and ends in the
        // unsupported note.
        if (ext == "png" || ext == "jpg" || ext == "gif" || ext == "svg") {
            virtual_path = fill("/img{}.{}", {std::to_string(n), *ext});
        } else if (ext == "jpeg") {
            virtual_path = fill("/img{}.jpg", {std::to_string(n)});
        } else if (ext == "webp") {
            // WebP is re-encoded, so both the bytes and the extension change to PNG. A failure
            // adds a note and returns before anything is added to images.
            auto png = transcode_to_png(bytes);
            if (auto* failure = std::get_if<TranscodeFailure>(&png)) {
                append_note(body(), *failure == TranscodeFailure::Unreadable ? fill("[unreadable webp: {}]", {d})
                                                                             : fill("[webp transcode failed: {}]", {d}));
                return;
            }
            bytes = std::move(std::get<std::string>(png));
            virtual_path = fill("/img{}.png", {std::to_string(n)});
        } else {
            append_note(body(), fill("[unsupported image type: {}]", {d}));
            return;
        }
        // The markup line must be built first, because the next statement moves virtual_path away.
        body() += fill("\n#image(\"{}\", width: 100%)\n", {typst_escape(virtual_path)});
        doc_.images.push_back({std::move(virtual_path), std::move(bytes)});
    }

    void write_footnotes() {
        // Without notes the closing rule is left out as well.
        if (footnotes_.empty()) return;
        body().append("\n").append(kRule).append("\n");
        // Only the label is escaped here: the content is markup already.
        for (const auto& [label, content] : footnotes_)
            body() += fill("#text(size: 8.5pt)[#super[{}] {}]\\\n", {escape_markup_text(label), content});
    }

    std::string_view source_;
    std::optional<SourceLines> lines_;
    std::filesystem::path base_dir_;
    TypstDocument doc_;
    std::string quote_;
    int quote_depth_ = 0;
    std::string footnote_;
    // Has a value only between the enter and exit of a footnote definition.
    std::optional<std::string> footnote_label_;
    // Has a value only while a table cell is open; an empty cell is still a present, empty string.
    std::optional<std::string> cell_;
    std::string description_;
    int image_depth_ = 0;
    std::vector<bool> lists_;
    int columns_ = 1;
    // The current table's cells as trimmed-later markup, header row first; cleared when a table
    // opens.
    std::vector<std::string> cells_;
    // Label as plain text and content as finished markup, in the order the definitions close.
    std::vector<std::pair<std::string, std::string>> footnotes_;
};

} // namespace

std::string typst_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_typst_escaped(out, text);
    return out;
}

std::string escape_markup_text(std::string_view text) {
    std::string out;
    // The extra eighth is room for escapes; with more of them the string simply grows.
    out.reserve(text.size() + text.size() / 8);
    append_markup_escaped(out, text);
    return out;
}

std::optional<std::string> badge_markup(std::string_view text) {
    const std::optional<StatusTone> tone = status_tone(text);
    if (!tone) return std::nullopt;
    std::string out;
    append_badge(out, *tone, text);
    return out;
}

TypstDocument markdown_to_typst(const MarkdownTree& tree, std::string_view markdown, std::string_view title,
                                const std::filesystem::path& base_dir) {
    // The writer reads footnote labels from markdown, so the tree and the text must belong
    // together.
    TypstWriter writer(markdown, title, base_dir);
    writer.walk(tree.get());
    return writer.take();
}

TypstDocument markdown_to_typst(std::string_view markdown, std::string_view title, const std::filesystem::path& base_dir) {
    // The temporary tree lives until the call returns, which is long enough because the result
    // owns its strings.
    return markdown_to_typst(parse_markdown(markdown), markdown, title, base_dir);
}

} // namespace qov::agent::tools::pdf

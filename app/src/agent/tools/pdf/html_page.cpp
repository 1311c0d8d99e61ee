// app/src/agent/tools/pdf/html_page.cpp
#include "app/src/agent/tools/pdf/html_page.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/src/agent/tools/pdf/fill.hpp"
#include "app/src/agent/tools/pdf/image_files.hpp"
#include "app/src/agent/tools/pdf/markdown_tree.hpp"
#include "app/src/agent/tools/pdf/status_words.hpp"
#include "app/src/syntax/highlight.hpp"
#include "platform/src/base64.hpp"
#include "platform/src/text.hpp"

namespace qov::pdf {
namespace {

constexpr std::uintmax_t kHtmlImageCap = 3'000'000;
// Default foreground of the base16 "ocean" dark scheme (base05).
constexpr std::uint32_t kCodeForeground = 0xc0c5ce;
// Longer lines are printed plain: tokenizing one can take the grammar's
// expressions a long time.
constexpr std::size_t kMaxHighlightedLineBytes = 4096;
// Highlighting costs about half a millisecond a line; past this much code in
// one document the blocks are printed plain, so a long listing cannot hold
// the turn for long.
constexpr std::size_t kHighlightedCodeBudget = 64 * 1024;

constexpr std::array<std::string_view, 34> kStyleRules{
    "@page{margin:18mm 16mm}",
    "*{box-sizing:border-box}",
    "body{font-family:-apple-system,'Segoe UI',Roboto,'Helvetica Neue',Arial,sans-serif;color:#1f2937;font-size:10.5pt;line-height:1.55;margin:0 auto;max-width:170mm}",
    "h1,h2,h3,h4{color:#0f172a;line-height:1.25;page-break-after:avoid}",
    "body>h1:first-child{font-size:25pt;color:#1d4ed8;border-bottom:3px solid #2563eb;padding:6pt 0 10pt;margin:0 0 14pt;letter-spacing:-0.02em}",
    "h1{font-size:17pt;margin:22pt 0 8pt;border-bottom:2px solid #bfdbfe;padding-bottom:4pt}",
    "h2{font-size:13.5pt;margin:18pt 0 6pt;border-left:4px solid #6366f1;padding-left:8pt;color:#1e1b4b}",
    "h3{font-size:11.5pt;margin:14pt 0 4pt;color:#475569}",
    "p{margin:6pt 0}",
    "a{color:#2563eb;text-decoration:none}",
    "strong{color:#0f172a}",
    "ul,ol{margin:6pt 0;padding-left:20pt}",
    "li{margin:2.5pt 0}",
    "li>input[type=checkbox]{accent-color:#2563eb;margin-right:6pt}",
    "blockquote{margin:8pt 0;padding:6pt 12pt;border-left:4px solid #3b82f6;background:#eff6ff;color:#1e3a8a;border-radius:0 6px 6px 0}",
    "blockquote p{margin:2pt 0}",
    "blockquote.callout-warn{border-left-color:#d97706;background:#fffbeb;color:#92400e}",
    "blockquote.callout-error{border-left-color:#dc2626;background:#fef2f2;color:#991b1b}",
    "blockquote.callout-success{border-left-color:#16a34a;background:#f0fdf4;color:#166534}",
    "code{font-family:'SF Mono','JetBrains Mono',Consolas,Menlo,monospace;font-size:9pt;background:#fdf2f8;color:#9d174d;padding:1px 4px;border-radius:4px}",
    "pre.code{background:#0f172a;color:#e2e8f0;border-radius:8px;padding:12pt;page-break-inside:avoid;margin:8pt 0}",
    "pre.code code{background:none;color:inherit;padding:0;font-size:8.7pt;line-height:1.5;white-space:pre-wrap;word-break:break-word}",
    "table{border-collapse:collapse;width:100%;margin:10pt 0;page-break-inside:avoid;font-size:9.5pt}",
    "thead th{background:#1e293b;color:#f8fafc;text-align:left;padding:5pt 8pt;border:1px solid #1e293b;font-weight:600}",
    "td{padding:4.5pt 8pt;border:1px solid #d1d5db;vertical-align:top}",
    "tbody tr:nth-child(even){background:#f8fafc}",
    ".chip{display:inline-block;border-radius:9px;padding:0.5pt 7pt;font-size:8.5pt;font-weight:600;white-space:nowrap;border:1px solid transparent}",
    ".chip-red{background:#fee2e2;color:#b91c1c;border-color:#fecaca}",
    ".chip-amber{background:#fef3c7;color:#b45309;border-color:#fde68a}",
    ".chip-blue{background:#dbeafe;color:#1d4ed8;border-color:#bfdbfe}",
    ".chip-green{background:#dcfce7;color:#15803d;border-color:#bbf7d0}",
    "img{max-width:100%;border:1px solid #e5e7eb;border-radius:6px;page-break-inside:avoid}",
    "hr{border:none;border-top:1px solid #e5e7eb;margin:14pt 0}",
    ".img-skip{color:#94a3b8;font-size:8.5pt;font-style:italic;border:1px dashed #cbd5e1;border-radius:4px;padding:1px 6px}",
};

void append_html_escaped(std::string& out, std::string_view text) {
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string_view entity;
        switch (text[at]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        default: continue;
        }
        out.append(text.substr(copied, at - copied)).append(entity);
        copied = at + 1;
    }
    out.append(text.substr(copied));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view tone_class(StatusTone tone) {
    switch (tone) {
    case StatusTone::Red: return "chip-red";
    case StatusTone::Amber: return "chip-amber";
    case StatusTone::Blue: return "chip-blue";
    case StatusTone::Green: break;
    }
    return "chip-green";
}

std::optional<std::string_view> media_type(const std::optional<std::string>& ext) {
    if (!ext) return std::nullopt;
    if (*ext == "png") return "image/png";
    if (*ext == "jpg" || *ext == "jpeg") return "image/jpeg";
    if (*ext == "gif") return "image/gif";
    if (*ext == "svg") return "image/svg+xml";
    if (*ext == "webp") return "image/webp";
    return std::nullopt;
}

// The text between a heading's tags with every tag and stray ">" removed.
std::string heading_text(std::string_view inner) {
    std::string out;
    for (std::size_t at = 0; at < inner.size(); ++at) {
        if (inner[at] == '<') {
            const std::size_t close = inner.find('>', at);
            if (close == std::string_view::npos) {
                out += inner.substr(at);
                break;
            }
            at = close;
        } else if (inner[at] != '>') {
            out += inner[at];
        }
    }
    return std::string(platform::trim_ascii(out));
}

// The grammar for a fence's info string: its first word up to a "," or a
// space, as a file extension or a language name, then in lower case.
std::string code_language(std::string_view info) {
    const std::string_view token = info.substr(0, info.find_first_of(", "));
    if (!syntax::scope_for_language(token).empty()) return std::string(token);
    const std::string lower = ascii_lower(token);
    return syntax::scope_for_language(lower).empty() ? std::string() : lower;
}

// The look of one run as the page writes it: its colour (the scheme's
// foreground when it has none) and the font styles the page shows.
struct RunLook {
    std::uint32_t colour;
    std::uint8_t font;
    bool operator==(const RunLook&) const = default;
};

RunLook look_of(const syntax::Style& style) {
    return {style.colour.value_or(kCodeForeground) & 0xFFFFFF,
            static_cast<std::uint8_t>(style.font & (syntax::kBold | syntax::kItalic | syntax::kUnderline))};
}

void append_span(std::string& out, RunLook look, std::string_view text) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out += "<span style=\"color:#";
    for (int shift = 20; shift >= 0; shift -= 4) out += kHex[(look.colour >> shift) & 0xF];
    out += ';';
    if (look.font & syntax::kBold) out += "font-weight:bold;";
    if (look.font & syntax::kItalic) out += "font-style:italic;";
    if (look.font & syntax::kUnderline) out += "text-decoration:underline;";
    out += "\">";
    append_html_escaped(out, text);
    out += "</span>";
}

// One line with its line feed: the styled runs, and plain text in the
// scheme's foreground between and after them; neighbours that look the same
// share one span.
void append_code_line(std::string& out, std::string_view line, const syntax::LineRuns& runs) {
    std::optional<RunLook> look;
    std::size_t from = 0, to = 0;
    const auto add = [&](RunLook next, std::size_t begin, std::size_t end) {
        if (look == next) {
            to += end - begin;
            return;
        }
        if (look) append_span(out, *look, line.substr(from, to - from));
        look = next, from = begin, to = end;
    };
    const RunLook plain = look_of({});
    std::size_t at = 0;
    for (const syntax::StyledRun& run : runs) {
        if (run.begin > at) add(plain, at, run.begin);
        add(look_of(run.style), run.begin, run.end);
        at = run.end;
    }
    if (at < line.size()) add(plain, at, line.size());
    if (look) append_span(out, *look, line.substr(from, to - from));
}

// The block's lines, each as its highlighted runs or, with no highlighter,
// plain.
std::string code_html(std::string_view code, syntax::LineHighlighter* highlighter) {
    syntax::LineState state;
    std::string out;
    out.reserve(code.size() * 2 + 64);
    out += "<pre class=\"code\"><code>";
    syntax::LineRuns runs;
    while (!code.empty()) {
        const std::size_t end = code.find('\n');
        const std::string_view line = code.substr(0, end == std::string_view::npos ? code.size() : end + 1);
        std::string_view content = line.substr(0, line.find('\n'));
        if (content.ends_with('\r')) content.remove_suffix(1);
        runs.clear();
        if (highlighter && content.size() <= kMaxHighlightedLineBytes) runs = highlighter->next(content, state);
        append_code_line(out, line, runs);
        code.remove_prefix(line.size());
    }
    out += "</code></pre>";
    return out;
}

// The code blocks of one page. Highlighting spends at most the budget of
// code bytes; a block written again (the same language and code) reuses its
// first rendering but still spends its bytes, so the page is what it would
// be without the reuse.
class CodeBlocks {
public:
    std::string html(std::string_view code, std::string_view info) {
        if (code.size() > budget_) return code_html(code, nullptr);
        const std::string language = code_language(info);
        if (language.empty()) return code_html(code, nullptr);
        budget_ -= code.size();
        std::string key = language;
        key += '\n';
        key += code;
        auto [seen, first] = highlighted_.try_emplace(std::move(key));
        if (first) {
            syntax::LineHighlighter highlighter(language, syntax::ocean_theme());
            seen->second = code_html(code, &highlighter);
        }
        return seen->second;
    }

private:
    std::size_t budget_ = kHighlightedCodeBudget;
    std::unordered_map<std::string, std::string> highlighted_;
};

// A fenced block's info string; empty for an indented block.
std::string_view fence_info(cmark_node* node) {
    int length = 0, offset = 0;
    char fence = 0;
    const char* info = cmark_node_get_fence_info(node);
    return cmark_node_get_fenced(node, &length, &offset, &fence) && info ? info : "";
}

std::string flat_text(cmark_node* root) {
    std::string out;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* n = cmark_iter_get_node(iter);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_TEXT) out += node_literal(n);
    }
    cmark_iter_free(iter);
    return out;
}

// A chip for a body cell's text or a status line's value; empty for none.
std::string text_replacement(std::string_view text, bool in_cell, bool header_cell) {
    if (in_cell) return header_cell ? std::string() : chip_html(text).value_or(std::string());
    if (auto split = split_status_label(text))
        if (std::optional<std::string> chip = chip_html(split->second)) {
            std::string out = html_escape(split->first);
            out += ": ";
            out += *chip;
            return out;
        }
    return {};
}

// The raw HTML's salvage, taken line by line as the parser's events give it.
std::string salvage_lines(std::string_view literal, const std::filesystem::path& base_dir) {
    std::string salvage;
    while (!literal.empty()) {
        const std::size_t end = literal.find('\n');
        const std::size_t take = end == std::string_view::npos ? literal.size() : end + 1;
        salvage += salvage_raw_html(literal.substr(0, take), base_dir);
        literal.remove_prefix(take);
    }
    return salvage;
}

// One node to change: replaced by a fragment of `type`, or taken out when
// `type` is CMARK_NODE_NONE.
struct Edit {
    cmark_node* node;
    cmark_node_type type;
    std::string html;
    bool in_cell = false;  // no custom node fits: a marker stands in
};

// One walk: the outermost images (an image inside another's description is
// part of that description, so the walk steps over an image's subtree), code
// blocks, chips and raw HTML. Every node changed is a leaf or an outermost
// image, so no edit touches another's nodes.
std::vector<Edit> collect_edits(cmark_node* root, const std::filesystem::path& base_dir) {
    std::vector<Edit> edits;
    CodeBlocks code_blocks;
    int cell_depth = 0;
    bool header_row = false;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        const bool enter = ev == CMARK_EVENT_ENTER;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_IMAGE: {
            if (!enter) break;
            const char* url = cmark_node_get_url(node);
            edits.push_back({node, CMARK_NODE_CUSTOM_INLINE, image_html(url ? url : "", flat_text(node), base_dir), cell_depth > 0});
            cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
            break;
        }
        case CMARK_NODE_CODE_BLOCK:
            edits.push_back({node, CMARK_NODE_CUSTOM_BLOCK, code_blocks.html(node_literal(node), fence_info(node))});
            break;
        case CMARK_NODE_TEXT:
            if (std::string html = text_replacement(node_literal(node), cell_depth > 0, header_row); !html.empty())
                edits.push_back({node, CMARK_NODE_CUSTOM_INLINE, std::move(html), cell_depth > 0});
            break;
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK: {
            std::string salvage = salvage_lines(node_literal(node), base_dir);
            const cmark_node_type type = salvage.empty()                                  ? CMARK_NODE_NONE
                                         : cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK ? CMARK_NODE_CUSTOM_BLOCK
                                                                                           : CMARK_NODE_CUSTOM_INLINE;
            edits.push_back({node, type, std::move(salvage), cell_depth > 0});
            break;
        }
        default:
            if (is_node(node, ExtensionNode::TableCell)) cell_depth += enter ? 1 : -1;
            else if (enter && is_node(node, ExtensionNode::TableRow))
                header_row = cmark_gfm_extensions_get_table_row_is_header(node);
            break;
        }
    }
    cmark_iter_free(iter);
    return edits;
}

// The page's fragments put into the tree in place of the nodes they stand
// for, and taken out again when this goes, so the tree is left as parsed for
// the typesetting markup. Fragments go in as custom nodes, which the safe
// writer copies verbatim; raw HTML nodes never reach it. A table cell takes
// no custom node, so there the fragment stands in as a marker text that is
// swapped for it after rendering; the marker holds a number no input can
// guess.
class PageEdits {
public:
    // `restore`: put the tree back as parsed; otherwise the tree is about to
    // go, and only the nodes taken out are freed.
    PageEdits(cmark_node* root, const std::filesystem::path& base_dir, bool restore) : restore_(restore) {
        for (Edit& edit : collect_edits(root, base_dir)) {
            if (edit.type == CMARK_NODE_NONE) take_out(edit.node);
            else swap_in(edit, std::move(edit.html));
        }
    }

    ~PageEdits() {
        for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
            if (!restore_) {
                cmark_node_free(undo->taken);
            } else if (undo->put) {
                cmark_node_replace(undo->put, undo->taken);
                cmark_node_free(undo->put);
            } else if (undo->previous) {
                cmark_node_insert_after(undo->previous, undo->taken);
            } else {
                cmark_node_prepend_child(undo->parent, undo->taken);
            }
        }
    }

    PageEdits(const PageEdits&) = delete;
    PageEdits& operator=(const PageEdits&) = delete;

    // The rendered text with the fragments in place of their markers and
    // each quote's class, in one pass. Fragments hold no "<blockquote>", so
    // a quote's kind is read from the text after its tag with the markers
    // there filled in.
    void append_body(std::string& page, std::string_view rendered) const {
        constexpr std::string_view kQuote = "<blockquote>";
        const std::string head = marker_head();
        std::size_t copied = 0;
        std::size_t quote = rendered.find(kQuote);
        std::size_t mark = pending_.empty() ? std::string_view::npos : rendered.find(head);
        while (quote != std::string_view::npos || mark != std::string_view::npos) {
            if (mark < quote) {
                page += rendered.substr(copied, mark - copied);
                copied = mark + head.size();
                if (const std::optional<Marker> found = marker_at(rendered.substr(copied))) {
                    page += pending_[found->index];
                    copied += found->length;
                } else {
                    page += head;
                }
                mark = rendered.find(head, copied);
            } else {
                page += rendered.substr(copied, quote - copied);
                copied = quote + kQuote.size();
                page += quote_tag(quote_kind(rendered.substr(copied)));
                quote = rendered.find(kQuote, copied);
            }
        }
        page += rendered.substr(copied);
    }

    std::size_t fragment_bytes() const { return pending_bytes_; }

private:
    // `put` took the place of `taken`; without one, `taken` was unlinked
    // from `parent` after `previous`.
    struct Undo {
        cmark_node* put;
        cmark_node* taken;
        cmark_node* parent;
        cmark_node* previous;
    };

    // A marker's number and the bytes it takes after the head.
    struct Marker {
        std::size_t index;
        std::size_t length;
    };

    std::string marker_head() const { return "\x02" + nonce_ + "-"; }
    std::string marker(std::size_t index) const { return marker_head() + std::to_string(index) + "\x03"; }

    std::optional<Marker> marker_at(std::string_view after_head) const {
        const std::size_t close = after_head.find('\x03');
        const std::string_view digits = after_head.substr(0, close);
        if (close == std::string_view::npos || digits.empty() || digits.size() >= 10 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const std::size_t index = std::stoul(std::string(digits));
        if (index >= pending_.size()) return std::nullopt;
        return Marker{index, close + 1};
    }

    // callout_kind reads 48 characters of at most four bytes each.
    CalloutKind quote_kind(std::string_view after_tag) const {
        constexpr std::size_t kLookBytes = 48 * 4;
        const std::string_view plain = after_tag.substr(0, kLookBytes);
        if (pending_.empty() || plain.find('\x02') == std::string_view::npos) return callout_kind(plain);
        return callout_kind(filled_head(after_tag, kLookBytes));
    }

    // The first `bytes` of the text with the fragments in place of their
    // markers (all of it when shorter); quotes as they are.
    std::string filled_head(std::string_view text, std::size_t bytes) const {
        const std::string head = marker_head();
        std::string out;
        const auto add = [&](std::string_view piece) { out += piece.substr(0, bytes - out.size()); };
        std::size_t copied = 0;
        for (std::size_t mark = text.find(head); mark != std::string_view::npos && out.size() < bytes;
             mark = text.find(head, copied)) {
            add(text.substr(copied, mark - copied));
            copied = mark + head.size();
            if (const std::optional<Marker> found = marker_at(text.substr(copied))) {
                add(pending_[found->index]);
                copied += found->length;
            } else {
                add(head);
            }
        }
        if (out.size() < bytes) add(text.substr(copied));
        return out;
    }

    static std::string_view quote_tag(CalloutKind kind) {
        switch (kind) {
        case CalloutKind::Error: return "<blockquote class=\"callout-error\">";
        case CalloutKind::Warn: return "<blockquote class=\"callout-warn\">";
        case CalloutKind::Success: return "<blockquote class=\"callout-success\">";
        case CalloutKind::Info: break;
        }
        return "<blockquote>";
    }

    void swap_in(const Edit& edit, std::string html) {
        cmark_node* replacement = nullptr;
        if (!edit.in_cell) {
            replacement = cmark_node_new(edit.type);
            cmark_node_set_on_enter(replacement, html.c_str());
            if (!cmark_node_replace(edit.node, replacement)) {
                cmark_node_free(replacement);
                replacement = nullptr;
            }
        }
        if (!replacement) {
            replacement = cmark_node_new(CMARK_NODE_TEXT);
            cmark_node_set_literal(replacement, marker(pending_.size()).c_str());
            if (!cmark_node_replace(edit.node, replacement)) {
                cmark_node_free(replacement);
                return;
            }
            pending_bytes_ += html.size();
            pending_.push_back(std::move(html));
        }
        undo_.push_back({replacement, edit.node, nullptr, nullptr});
    }

    void take_out(cmark_node* node) {
        undo_.push_back({nullptr, node, cmark_node_parent(node), cmark_node_previous(node)});
        cmark_node_unlink(node);
    }

    bool restore_;
    std::string nonce_ = std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
    std::vector<std::string> pending_;
    std::size_t pending_bytes_ = 0;
    std::vector<Undo> undo_;
};

// A note kept though nothing refers to it has no reference to go back to;
// none when the page links back to no reference at all. Escaped text holds
// no quote, so every id="fnref-…" is a reference's.
std::optional<std::string> without_dead_backrefs(std::string_view page) {
    static constexpr std::string_view kOpen = "<a href=\"#fnref-";
    static constexpr std::string_view kId = "id=\"fnref-";
    std::size_t at = page.find(kOpen);
    if (at == std::string_view::npos) return std::nullopt;
    std::unordered_set<std::string_view> ids;
    for (std::size_t id = page.find(kId); id != std::string_view::npos; id = page.find(kId, id + kId.size())) {
        const std::size_t end = page.find('"', id + kId.size());
        if (end == std::string_view::npos) break;
        ids.insert(page.substr(id + 4, end - id - 4));
    }
    std::string out;
    out.reserve(page.size());
    std::size_t copied = 0;
    for (; at != std::string_view::npos; at = page.find(kOpen, at)) {
        const std::size_t id_start = at + 10;
        const std::size_t id_end = page.find('"', id_start);
        const std::size_t close = page.find("</a>", at);
        if (id_end == std::string::npos || close == std::string::npos) break;
        if (!ids.contains(page.substr(id_start, id_end - id_start))) {
            const std::size_t from = at > copied && page[at - 1] == ' ' ? at - 1 : at;
            out += page.substr(copied, from - copied);
            copied = close + 4;
        }
        at = close;
    }
    out += page.substr(copied);
    return out;
}

} // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    append_html_escaped(out, text);
    return out;
}

std::optional<std::string> chip_html(std::string_view text) {
    const std::optional<StatusTone> tone = status_tone(text);
    if (!tone) return std::nullopt;
    return fill("<span class=\"chip {}\">{}</span>", {tone_class(*tone), html_escape(platform::trim_ascii(text))});
}

std::string image_html(std::string_view d, std::string_view description, const std::filesystem::path& base_dir) {
    const std::string e = html_escape(description);
    if (d.starts_with("http://") || d.starts_with("https://") || d.starts_with("//"))
        return fill("<span class=\"img-skip\">[{} \u2014 external image not embedded]</span>",
                    {e.empty() ? std::string_view("external image") : std::string_view(e)});
    const std::filesystem::path path = image_path(d, base_dir);
    const std::optional<std::string_view> type = media_type(lower_extension(path));
    if (!type) return fill("<span class=\"img-skip\">[{} \u2014 unsupported image type]</span>", {e});
    auto read = read_image_file(path, kHtmlImageCap);
    if (auto* bytes = std::get_if<std::string>(&read))
        return fill("<img src=\"data:{};base64,{}\" alt=\"{}\">", {*type, platform::base64_encode(*bytes), e});
    return fill("<span class=\"img-skip\">[{} \u2014 image not found]</span>", {e});
}

std::string html_attr(std::string_view tag, std::string_view name) {
    const std::string lower = ascii_lower(tag);
    const std::size_t at = lower.find(ascii_lower(name) + "=");
    if (at == std::string::npos) return {};
    std::string_view rest = tag.substr(at + name.size() + 1);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        const char quote = rest.front();
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find(quote)));
    }
    const std::size_t start = rest.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos) return {};
    std::string_view word = rest.substr(start);
    word = word.substr(0, word.find_first_of(" \t\r\n\f\v"));
    while (!word.empty() && word.back() == '>') word.remove_suffix(1);
    return std::string(word);
}

std::string salvage_raw_html(std::string_view h, const std::filesystem::path& base_dir) {
    const std::string l = ascii_lower(h);
    std::string out;
    for (int n = 1; n <= 3; ++n) {
        const std::string open = "<h" + std::to_string(n);
        const std::string close = "</h" + std::to_string(n) + ">";
        for (std::size_t from = 0;;) {
            const std::size_t start = l.find(open, from);
            if (start == std::string::npos) break;
            const std::size_t gt = l.find('>', start);
            if (gt == std::string::npos) break;
            const std::size_t end = l.find(close, gt + 1);
            if (end == std::string::npos) break;
            const std::string text = heading_text(h.substr(gt + 1, end - gt - 1));
            if (!text.empty()) out += fill("<h{}>{}</h{}>", {std::to_string(n), html_escape(text), std::to_string(n)});
            from = end + close.size();
        }
    }
    for (std::size_t from = 0;;) {
        const std::size_t start = l.find("<img", from);
        if (start == std::string::npos) break;
        const std::size_t gt = l.find('>', start);
        if (gt == std::string::npos) break;
        const std::string_view tag = h.substr(start, gt - start + 1);
        if (const std::string src = html_attr(tag, "src"); !src.empty()) out += image_html(src, html_attr(tag, "alt"), base_dir);
        from = gt + 1;
    }
    return out;
}

namespace {

std::string page_html(cmark_node* root, std::string_view title, const std::filesystem::path& base_dir, bool restore) {
    std::string page;
    page += "<!DOCTYPE html><html><head><meta charset='utf-8'><title>";
    append_html_escaped(page, title);
    page += "</title><style>";
    for (std::string_view rule : kStyleRules) page += rule;
    page += "</style></head><body>";
    {
        const PageEdits edits(root, base_dir, restore);
        char* rendered = cmark_render_html(root, CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, nullptr);
        // Fragments hold no footnote links, so the dead ones go before the
        // fragments come in.
        const std::optional<std::string> kept = without_dead_backrefs(rendered ? rendered : "");
        const std::string_view body = kept ? std::string_view(*kept) : std::string_view(rendered ? rendered : "");
        // Room for the fragments and the quotes' classes; room left
        // untouched costs nothing.
        page.reserve(page.size() + body.size() + edits.fragment_bytes() + body.size() / 4 + 64);
        edits.append_body(page, body);
        std::free(rendered);
    }
    page += "</body></html>";
    return page;
}

} // namespace

std::string markdown_to_html(MarkdownTree& tree, std::string_view title, const std::filesystem::path& base_dir) {
    return page_html(tree.get(), title, base_dir, true);
}

std::string markdown_to_html(std::string_view markdown, std::string_view title, const std::filesystem::path& base_dir) {
    const MarkdownTree tree = parse_markdown(markdown);
    return page_html(tree.get(), title, base_dir, false);
}

} // namespace qov::pdf

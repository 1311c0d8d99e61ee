// app/src/agent/tools/pdf/html_page.cpp
#include "app/src/agent/tools/pdf/html_page.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/render.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

namespace qov::agent::tools::pdf {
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
void append_code_html(std::string& out, std::string_view code, syntax::LineHighlighter* highlighter) {
    syntax::LineState state;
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
}

// The code blocks of one page. Highlighting spends at most the budget of
// code bytes; a block written again (the same language and code) reuses its
// first rendering but still spends its bytes, so the page is what it would
// be without the reuse.
class CodeBlocks {
public:
    void append_html(std::string& out, std::string_view code, std::string_view info) {
        if (code.size() > budget_) return append_code_html(out, code, nullptr);
        const std::string language = code_language(info);
        if (language.empty()) return append_code_html(out, code, nullptr);
        budget_ -= code.size();
        std::string key = language;
        key += '\n';
        key += code;
        auto [seen, first] = highlighted_.try_emplace(std::move(key));
        if (first) {
            syntax::LineHighlighter highlighter(language, syntax::ocean_theme());
            append_code_html(seen->second, code, &highlighter);
        }
        out += seen->second;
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

bool append_chip(std::string& out, std::string_view text) {
    const std::optional<StatusTone> tone = status_tone(text);
    if (!tone) return false;
    out += "<span class=\"chip ";
    out += tone_class(*tone);
    out += "\">";
    append_html_escaped(out, platform::trim_ascii(text));
    out += "</span>";
    return true;
}

// A chip for a body cell's text, or a status line's label and its value's
// chip; false, with nothing appended, for none.
bool append_text_fragment(std::string& out, std::string_view text, bool in_cell, bool header_cell) {
    if (in_cell) return !header_cell && append_chip(out, text);
    const auto split = split_status_label(text);
    if (!split) return false;
    const std::size_t start = out.size();
    append_html_escaped(out, split->first);
    out += ": ";
    if (append_chip(out, split->second)) return true;
    out.resize(start);
    return false;
}

// The raw HTML's salvage, taken line by line as the parser's events give it.
void append_salvage_lines(std::string& out, std::string_view literal, const std::filesystem::path& base_dir) {
    while (!literal.empty()) {
        const std::size_t end = literal.find('\n');
        const std::size_t take = end == std::string_view::npos ? literal.size() : end + 1;
        out += salvage_raw_html(literal.substr(0, take), base_dir);
        literal.remove_prefix(take);
    }
}

// The first `needle` in `text` at or after `from`. The page is mostly tags,
// where a search led by a "<" stops at every one; memmem skips ahead.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

// A new line unless the page is empty or already at one, as the HTML writer
// starts and ends a block.
void start_line(cmark_strbuf* html) {
    if (html->size && html->ptr[html->size - 1] != '\n') cmark_strbuf_putc(html, '\n');
}

struct ExtensionFree {
    void operator()(cmark_syntax_extension* extension) const {
        cmark_syntax_extension_free(cmark_get_default_mem_allocator(), extension);
    }
};

// The nodes lent to the page's extension, each with the extension it had,
// and the raw HTML taken out of the tree; both go back as parsed when this
// goes.
class NodeLoans {
public:
    NodeLoans() = default;
    NodeLoans(const NodeLoans&) = delete;
    NodeLoans& operator=(const NodeLoans&) = delete;

    ~NodeLoans() {
        for (const Lent& lent : lent_) cmark_node_set_syntax_extension(lent.node, lent.extension);
        for (auto taken = taken_.rbegin(); taken != taken_.rend(); ++taken) {
            if (taken->previous) cmark_node_insert_after(taken->previous, taken->node);
            else cmark_node_prepend_child(taken->parent, taken->node);
        }
    }

    void lend(cmark_node* node, cmark_syntax_extension* to) {
        lent_.push_back({node, cmark_node_get_syntax_extension(node)});
        cmark_node_set_syntax_extension(node, to);
    }

    void take_out(cmark_node* node) {
        taken_.push_back({node, cmark_node_parent(node), cmark_node_previous(node)});
        cmark_node_unlink(node);
    }

private:
    struct Lent {
        cmark_node* node;
        cmark_syntax_extension* extension;
    };
    // Unlinked from `parent` after `previous`.
    struct Taken {
        cmark_node* node;
        cmark_node* parent;
        cmark_node* previous;
    };
    std::vector<Lent> lent_;
    std::vector<Taken> taken_;
};

// The page's fragments, written by the HTML writer in place of the nodes
// they stand for. Each such node is marked with an extension of this page's
// own, whose render hook the writer calls instead of writing the node; an
// image's description is marked too, and writes nothing. No node is made or
// moved but the raw HTML with nothing to salvage, which is taken out, so
// the writer never meets a raw HTML node, and the tree is left as parsed for
// the typesetting markup.
class PageFragments {
public:
    PageFragments(cmark_node* root, const std::filesystem::path& base_dir)
        : extension_(cmark_syntax_extension_new("qov-page")) {
        cmark_syntax_extension_set_html_render_func(extension_.get(), &write_fragment);
        cmark_syntax_extension_set_private(extension_.get(), this, nullptr);
        collect(root, base_dir);
    }

    PageFragments(const PageFragments&) = delete;
    PageFragments& operator=(const PageFragments&) = delete;

private:
    // A marked node and its fragment's bytes in `text_`; `block` starts and
    // ends a line around it, as the writer does for a block of its own.
    struct Fragment {
        cmark_node* node;
        std::size_t begin;
        std::size_t end;
        bool block;
    };

    void collect(cmark_node* root, const std::filesystem::path& base_dir) {
        CodeBlocks code_blocks;
        std::vector<cmark_node*> unsalvaged;
        int cell_depth = 0;
        bool header_row = false;
        cmark_iter* iter = cmark_iter_new(root);
        for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter);
            const bool enter = ev == CMARK_EVENT_ENTER;
            const std::size_t begin = text_.size();
            switch (const cmark_node_type type = cmark_node_get_type(node)) {
            case CMARK_NODE_IMAGE: {
                // An image inside another's description is part of that
                // description: the walk steps over the outermost one's
                // subtree.
                if (!enter) break;
                const char* url = cmark_node_get_url(node);
                text_ += image_html(url ? url : "", silenced_description(node), base_dir);
                add(node, begin, false);
                cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
                break;
            }
            case CMARK_NODE_CODE_BLOCK:
                code_blocks.append_html(text_, node_literal(node), fence_info(node));
                add(node, begin, true);
                break;
            case CMARK_NODE_TEXT:
                if (append_text_fragment(text_, node_literal(node), cell_depth > 0, header_row)) add(node, begin, false);
                break;
            case CMARK_NODE_HTML_INLINE:
            case CMARK_NODE_HTML_BLOCK:
                append_salvage_lines(text_, node_literal(node), base_dir);
                if (text_.size() == begin) unsalvaged.push_back(node);
                else add(node, begin, type == CMARK_NODE_HTML_BLOCK);
                break;
            default:
                if (is_type(type, ExtensionNode::TableCell)) cell_depth += enter ? 1 : -1;
                else if (enter && is_type(type, ExtensionNode::TableRow))
                    header_row = cmark_gfm_extensions_get_table_row_is_header(node);
                break;
            }
        }
        cmark_iter_free(iter);
        // Unlinked after the walk, which steps on from the node it is at.
        for (cmark_node* node : unsalvaged) loans_.take_out(node);
    }

    void add(cmark_node* node, std::size_t begin, bool block) {
        fragments_.push_back({node, begin, text_.size(), block});
        loans_.lend(node, extension_.get());
    }

    // The texts of an image's description, each of its nodes marked to write
    // nothing.
    std::string silenced_description(cmark_node* image) {
        std::string out;
        cmark_iter* iter = cmark_iter_new(image);
        for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* n = cmark_iter_get_node(iter);
            if (ev != CMARK_EVENT_ENTER || n == image) continue;
            if (cmark_node_get_type(n) == CMARK_NODE_TEXT) out += node_literal(n);
            loans_.lend(n, extension_.get());
        }
        cmark_iter_free(iter);
        return out;
    }

    // The writer meets the marked nodes in the walk's order, so each entered
    // node is the next fragment's or one that writes nothing.
    static void write_fragment(cmark_syntax_extension* extension, cmark_html_renderer* renderer, cmark_node* node,
                               cmark_event_type ev, int) {
        auto& self = *static_cast<PageFragments*>(cmark_syntax_extension_get_private(extension));
        if (ev != CMARK_EVENT_ENTER || self.next_ == self.fragments_.size() || self.fragments_[self.next_].node != node)
            return;
        const Fragment& fragment = self.fragments_[self.next_++];
        cmark_strbuf* html = renderer->html;
        if (fragment.block) start_line(html);
        cmark_strbuf_put(html, reinterpret_cast<const unsigned char*>(self.text_.data() + fragment.begin),
                         static_cast<bufsize_t>(fragment.end - fragment.begin));
        if (fragment.block) start_line(html);
    }

    // Declared first: the loans give the nodes their own extensions back
    // before this one goes.
    std::unique_ptr<cmark_syntax_extension, ExtensionFree> extension_;
    NodeLoans loans_;
    std::string text_;
    std::vector<Fragment> fragments_;
    std::size_t next_ = 0;
};

std::string_view quote_tag(CalloutKind kind) {
    switch (kind) {
    case CalloutKind::Error: return "<blockquote class=\"callout-error\">";
    case CalloutKind::Warn: return "<blockquote class=\"callout-warn\">";
    case CalloutKind::Success: return "<blockquote class=\"callout-success\">";
    case CalloutKind::Info: break;
    }
    return "<blockquote>";
}

// Each quote's tag with the class its first words call for.
void append_with_callout_classes(std::string& page, std::string_view body) {
    constexpr std::string_view kQuote = "<blockquote>";
    // callout_kind reads 48 characters of at most four bytes each.
    constexpr std::size_t kLookBytes = 48 * 4;
    std::size_t copied = 0;
    for (std::size_t quote = find_text(body, kQuote); quote != std::string_view::npos;
         quote = find_text(body, kQuote, copied)) {
        page += body.substr(copied, quote - copied);
        copied = quote + kQuote.size();
        page += quote_tag(callout_kind(body.substr(copied, kLookBytes)));
    }
    page += body.substr(copied);
}

// A note kept though nothing refers to it has no reference to go back to;
// none when the page links back to no reference at all. Escaped text holds
// no quote, so every id="fnref-…" is a reference's.
std::optional<std::string> without_dead_backrefs(std::string_view page) {
    static constexpr std::string_view kOpen = "<a href=\"#fnref-";
    static constexpr std::string_view kId = "id=\"fnref-";
    std::size_t at = find_text(page, kOpen);
    if (at == std::string_view::npos) return std::nullopt;
    std::unordered_set<std::string_view> ids;
    for (std::size_t id = find_text(page, kId); id != std::string_view::npos; id = find_text(page, kId, id + kId.size())) {
        const std::size_t end = page.find('"', id + kId.size());
        if (end == std::string_view::npos) break;
        ids.insert(page.substr(id + 4, end - id - 4));
    }
    std::string out;
    out.reserve(page.size());
    std::size_t copied = 0;
    for (; at != std::string_view::npos; at = find_text(page, kOpen, at)) {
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

using RenderedHtml = std::unique_ptr<char, decltype(&std::free)>;

// The writer's HTML of the tree, the page's fragments in it.
RenderedHtml render_with_fragments(cmark_node* root, const std::filesystem::path& base_dir) {
    PageFragments fragments(root, base_dir);
    return {cmark_render_html(root, CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, nullptr), &std::free};
}

std::string page_html(cmark_node* root, std::string_view title, const std::filesystem::path& base_dir) {
    std::string page;
    page += "<!DOCTYPE html><html><head><meta charset='utf-8'><title>";
    append_html_escaped(page, title);
    page += "</title><style>";
    for (std::string_view rule : kStyleRules) page += rule;
    page += "</style></head><body>";
    const RenderedHtml rendered = render_with_fragments(root, base_dir);
    const std::string_view html = rendered ? rendered.get() : "";
    // Fragments hold no footnote links, so only the writer's own are read.
    const std::optional<std::string> kept = without_dead_backrefs(html);
    const std::string_view body = kept ? std::string_view(*kept) : html;
    // Room for the quotes' classes; room left untouched costs nothing.
    page.reserve(page.size() + body.size() + body.size() / 4 + 64);
    append_with_callout_classes(page, body);
    page += "</body></html>";
    return page;
}

} // namespace

std::string markdown_to_html(MarkdownTree& tree, std::string_view title, const std::filesystem::path& base_dir) {
    return page_html(tree.get(), title, base_dir);
}

std::string markdown_to_html(std::string_view markdown, std::string_view title, const std::filesystem::path& base_dir) {
    const MarkdownTree tree = parse_markdown(markdown);
    return page_html(tree.get(), title, base_dir);
}

} // namespace qov::agent::tools::pdf

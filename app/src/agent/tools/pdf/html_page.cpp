// app/src/agent/tools/pdf/html_page.cpp
#include "app/src/agent/tools/pdf/html_page.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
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

std::string run_style(const syntax::Style& style) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(style.colour.value_or(kCodeForeground) & 0xFFFFFF));
    std::string css = fill("color:{};", {colour});
    if (style.font & syntax::kBold) css += "font-weight:bold;";
    if (style.font & syntax::kItalic) css += "font-style:italic;";
    if (style.font & syntax::kUnderline) css += "text-decoration:underline;";
    return css;
}

// One line with its line feed: the styled runs, and plain text in the
// scheme's foreground between and after them; neighbours that look the same
// share one span.
std::string code_line_html(std::string_view line, const syntax::LineRuns& runs) {
    std::vector<std::pair<std::string, std::string_view>> pieces;
    const auto add = [&](const syntax::Style& style, std::size_t begin, std::size_t end) {
        std::string css = run_style(style);
        const std::string_view text = line.substr(begin, end - begin);
        if (!pieces.empty() && pieces.back().first == css)
            pieces.back().second = std::string_view(pieces.back().second.data(), pieces.back().second.size() + text.size());
        else
            pieces.emplace_back(std::move(css), text);
    };
    std::size_t at = 0;
    for (const syntax::StyledRun& run : runs) {
        if (run.begin > at) add({}, at, run.begin);
        add(run.style, run.begin, run.end);
        at = run.end;
    }
    if (at < line.size()) add({}, at, line.size());
    std::string out;
    for (const auto& [css, text] : pieces) out += fill("<span style=\"{}\">{}</span>", {css, html_escape(text)});
    return out;
}

// `budget`: the bytes of code this document may still have highlighted.
std::string code_block_html(std::string_view code, std::string_view info, std::size_t& budget) {
    const std::string language = code_language(info);
    std::optional<syntax::LineHighlighter> highlighter;
    if (!language.empty() && code.size() <= budget) {
        highlighter.emplace(language, syntax::ocean_theme());
        budget -= code.size();
    }
    syntax::LineState state;
    std::string out = "<pre class=\"code\"><code>";
    while (!code.empty()) {
        const std::size_t end = code.find('\n');
        const std::string_view line = code.substr(0, end == std::string_view::npos ? code.size() : end + 1);
        std::string_view content = line.substr(0, line.find('\n'));
        if (content.ends_with('\r')) content.remove_suffix(1);
        syntax::LineRuns runs;
        if (highlighter && content.size() <= kMaxHighlightedLineBytes) runs = highlighter->next(content, state);
        out += code_line_html(line, runs);
        code.remove_prefix(line.size());
    }
    return out + "</code></pre>";
}

// A fenced block's info string; empty for an indented block.
std::string fence_info(cmark_node* node) {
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

bool in_body_cell(cmark_node* node, bool& in_cell) {
    for (cmark_node* p = cmark_node_parent(node); p; p = cmark_node_parent(p)) {
        if (is_node(p, "table_cell")) {
            in_cell = true;
            cmark_node* row = cmark_node_parent(p);
            return row && !cmark_gfm_extensions_get_table_row_is_header(row);
        }
    }
    in_cell = false;
    return false;
}

cmark_node* custom(cmark_node_type type, const std::string& html) {
    cmark_node* node = cmark_node_new(type);
    cmark_node_set_on_enter(node, html.c_str());
    return node;
}

// Our fragments go in as custom nodes, which the safe writer copies
// verbatim; raw HTML nodes never reach it. A table cell takes no custom
// node, so there the fragment stands in as a marker text that is swapped
// for it after rendering; the marker holds a number no input can guess.
struct Fragments {
    std::string nonce = std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
    std::vector<std::string> pending;

    std::string marker(std::size_t index) const { return "\x02" + nonce + "-" + std::to_string(index) + "\x03"; }

    void swap_in(cmark_node* old, cmark_node_type type, const std::string& html) {
        cmark_node* replacement = custom(type, html);
        if (cmark_node_replace(old, replacement)) {
            cmark_node_free(old);
            return;
        }
        cmark_node_free(replacement);
        cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
        cmark_node_set_literal(text, marker(pending.size()).c_str());
        pending.push_back(html);
        if (cmark_node_replace(old, text)) cmark_node_free(old);
        else cmark_node_free(text);
    }

    // One pass over the rendered text, whatever order the markers stand in.
    std::string fill_in(std::string_view rendered) const {
        if (pending.empty()) return std::string(rendered);
        const std::string head = "\x02" + nonce + "-";
        std::string out;
        out.reserve(rendered.size());
        for (std::size_t at = rendered.find(head); at != std::string_view::npos; at = rendered.find(head)) {
            out += rendered.substr(0, at);
            rendered.remove_prefix(at + head.size());
            const std::size_t close = rendered.find('\x03');
            const std::string_view digits = rendered.substr(0, close);
            std::size_t index = pending.size();
            if (close != std::string_view::npos && !digits.empty() && digits.size() < 10 &&
                digits.find_first_not_of("0123456789") == std::string_view::npos)
                index = std::stoul(std::string(digits));
            if (index >= pending.size()) {
                out += head;
                continue;
            }
            out += pending[index];
            rendered.remove_prefix(close + 1);
        }
        out += rendered;
        return out;
    }
};

std::string text_replacement(cmark_node* node) {
    const std::string text = node_literal(node);
    bool in_cell = false;
    const bool body_cell = in_body_cell(node, in_cell);
    if (in_cell) {
        if (!body_cell) return {};
        return chip_html(text).value_or(std::string{});
    }
    if (auto split = split_status_label(text))
        if (std::optional<std::string> chip = chip_html(split->second))
            return fill("{}: {}", {html_escape(split->first), *chip});
    return {};
}

// Only outermost images are replaced: the iterator steps over an image's
// subtree before the image is freed, so no freed node is ever read again.
// An image inside another's description is part of that description.
void replace_images(cmark_node* root, const std::filesystem::path& base_dir, Fragments& fragments) {
    std::vector<cmark_node*> images;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_IMAGE) continue;
        images.push_back(node);
        cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
    }
    cmark_iter_free(iter);
    for (cmark_node* image : images) {
        const char* url = cmark_node_get_url(image);
        fragments.swap_in(image, CMARK_NODE_CUSTOM_INLINE, image_html(url ? url : "", flat_text(image), base_dir));
    }
}

// After the images are gone every node replaced here is a leaf, so freeing
// one frees nothing else the list holds.
void rewrite(cmark_node* root, const std::filesystem::path& base_dir, Fragments& fragments) {
    replace_images(root, base_dir, fragments);
    std::size_t highlight_budget = kHighlightedCodeBudget;
    std::vector<cmark_node*> nodes;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;)
        if (ev == CMARK_EVENT_ENTER) nodes.push_back(cmark_iter_get_node(iter));
    cmark_iter_free(iter);
    for (cmark_node* node : nodes) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_CODE_BLOCK:
            fragments.swap_in(node, CMARK_NODE_CUSTOM_BLOCK, code_block_html(node_literal(node), fence_info(node), highlight_budget));
            break;
        case CMARK_NODE_TEXT:
            if (std::string html = text_replacement(node); !html.empty())
                fragments.swap_in(node, CMARK_NODE_CUSTOM_INLINE, html);
            break;
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK: {
            const bool block = cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK;
            std::string salvage;
            std::string_view literal;
            const std::string text = node_literal(node);
            literal = text;
            while (!literal.empty()) {
                const std::size_t end = literal.find('\n');
                const std::size_t take = end == std::string_view::npos ? literal.size() : end + 1;
                salvage += salvage_raw_html(literal.substr(0, take), base_dir);
                literal.remove_prefix(take);
            }
            if (salvage.empty()) {
                cmark_node_unlink(node);
                cmark_node_free(node);
            } else {
                fragments.swap_in(node, block ? CMARK_NODE_CUSTOM_BLOCK : CMARK_NODE_CUSTOM_INLINE, salvage);
            }
            break;
        }
        default: break;
        }
    }
}

std::string with_callout_classes(std::string_view body) {
    constexpr std::string_view kTag = "<blockquote>";
    std::string out;
    out.reserve(body.size() + 64);
    for (std::size_t at = body.find(kTag); at != std::string_view::npos; at = body.find(kTag)) {
        out += body.substr(0, at);
        body.remove_prefix(at + kTag.size());
        switch (callout_kind(body)) {
        case CalloutKind::Error: out += "<blockquote class=\"callout-error\">"; break;
        case CalloutKind::Warn: out += "<blockquote class=\"callout-warn\">"; break;
        case CalloutKind::Success: out += "<blockquote class=\"callout-success\">"; break;
        case CalloutKind::Info: out += kTag; break;
        }
    }
    out += body;
    return out;
}

// A note kept though nothing refers to it has no reference to go back to.
std::string without_dead_backrefs(std::string html) {
    static constexpr std::string_view kOpen = "<a href=\"#fnref-";
    for (std::size_t at = html.find(kOpen); at != std::string::npos; at = html.find(kOpen, at)) {
        const std::size_t id_start = at + 10;
        const std::size_t id_end = html.find('"', id_start);
        const std::size_t close = html.find("</a>", at);
        if (id_end == std::string::npos || close == std::string::npos) break;
        const std::string id = "id=\"" + html.substr(id_start, id_end - id_start) + "\"";
        if (html.find(id) != std::string::npos) {
            at = close;
            continue;
        }
        const std::size_t from = at > 0 && html[at - 1] == ' ' ? at - 1 : at;
        html.erase(from, close + 4 - from);
        at = from;
    }
    return html;
}

} // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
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

std::string markdown_to_html(std::string_view markdown, std::string_view title, const std::filesystem::path& base_dir) {
    MarkdownTree tree = parse_markdown(markdown);
    Fragments fragments;
    rewrite(tree.get(), base_dir, fragments);
    char* rendered = cmark_render_html(tree.get(), CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, nullptr);
    std::string body = with_callout_classes(without_dead_backrefs(fragments.fill_in(rendered ? rendered : "")));
    std::free(rendered);
    std::string style;
    for (std::string_view rule : kStyleRules) style += rule;
    return fill("<!DOCTYPE html><html><head><meta charset='utf-8'><title>{}</title><style>{}</style></head><body>{}</body></html>",
                {html_escape(title), style, body});
}

} // namespace qov::pdf

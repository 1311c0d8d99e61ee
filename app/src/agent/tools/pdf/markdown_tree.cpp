// app/src/agent/tools/pdf/markdown_tree.cpp
#include "app/src/agent/tools/pdf/markdown_tree.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/src/cmark_on_demand.hpp"

namespace qov::agent::tools::pdf {
namespace {

void attach_extension(cmark_parser* parser, const char* name) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, ext);
}

void order_footnotes_by_source(cmark_node* root) {
    std::vector<cmark_node*> definitions;
    for (cmark_node* c = cmark_node_first_child(root); c; c = cmark_node_next(c))
        if (cmark_node_get_type(c) == CMARK_NODE_FOOTNOTE_DEFINITION) definitions.push_back(c);
    std::stable_sort(definitions.begin(), definitions.end(), [](cmark_node* a, cmark_node* b) {
        return cmark_node_get_start_line(a) < cmark_node_get_start_line(b);
    });
    for (cmark_node* d : definitions) {
        cmark_node_unlink(d);
        cmark_node_append_child(root, d);
    }
}

cmark_node* parse_with_extensions(std::string_view markdown) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "tasklist"}) attach_extension(parser, name);
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return root;
}

// "[^a][^b]" for every label a line defines ("[^a]: ..." after at most
// three spaces); a line in a code block may match too, which only adds a
// reference to nothing.
std::string references_to_defined_labels(std::string_view markdown) {
    std::string refs;
    for (std::string_view rest = markdown; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos || indent > 3 || !line.substr(indent).starts_with("[^")) continue;
        line.remove_prefix(indent + 2);
        const std::size_t close = line.find("]:");
        const std::string_view label = line.substr(0, close);
        if (close == std::string_view::npos || label.empty() || label.find_first_of(" \t[]") != std::string_view::npos) continue;
        refs.append("[^").append(label).append("]");
    }
    return refs;
}

int line_count(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

// Removes the paragraph that starts on `line` when it is the added one; false
// when the document swallowed it (an open code fence or HTML block).
bool remove_added_paragraph(cmark_node* root, int line) {
    for (cmark_node* c = cmark_node_first_child(root); c; c = cmark_node_next(c)) {
        if (cmark_node_get_start_line(c) != line) continue;
        if (cmark_node_get_type(c) != CMARK_NODE_PARAGRAPH) return false;
        cmark_node_free(c);
        return true;
    }
    return false;
}

} // namespace

void NodeFree::operator()(cmark_node* node) const { cmark_node_free(node); }

// The parser drops a note nothing refers to; the author wrote it, so the
// parse refers to every defined label from a paragraph added at the end and
// takes that paragraph out again.
MarkdownTree parse_markdown(std::string_view markdown) {
    const std::string refs = references_to_defined_labels(markdown);
    MarkdownTree root;
    if (!refs.empty()) {
        const std::string source = std::string(markdown) + "\n\n" + refs + "\n";
        root.reset(parse_with_extensions(source));
        if (!remove_added_paragraph(root.get(), line_count(markdown) + 2)) root.reset();
    }
    if (!root) root.reset(parse_with_extensions(markdown));
    order_footnotes_by_source(root.get());
    return root;
}

bool is_node(cmark_node* node, const char* type_name) {
    return std::strcmp(cmark_node_get_type_string(node), type_name) == 0;
}

bool is_node(cmark_node* node, ExtensionNode kind) { return is_type(cmark_node_get_type(node), kind); }

bool is_type(cmark_node_type type, ExtensionNode kind) {
    const platform::CmarkExtensionTypes types = platform::cmark_extension_types();
    switch (kind) {
    case ExtensionNode::Table: return type == types.table;
    case ExtensionNode::TableRow: return type == types.table_row;
    case ExtensionNode::TableCell: return type == types.table_cell;
    case ExtensionNode::Strikethrough: break;
    }
    return type == types.strikethrough;
}

// Read from the node itself: cmark_node_get_literal copies a text's literal
// out of its paragraph into a string of its own the first time it is asked.
std::string_view node_literal(cmark_node* node) {
    const auto view = [](const cmark_chunk& chunk) {
        return std::string_view(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.len));
    };
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_CODE_BLOCK: return view(node->as.code.literal);
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
    case CMARK_NODE_FOOTNOTE_DEFINITION: return view(node->as.literal);
    default: return {};
    }
}

SourceLines::SourceLines(std::string_view source) : source_(source) {
    starts_.push_back(0);
    for (std::size_t at = source.find('\n'); at != std::string_view::npos; at = source.find('\n', at + 1))
        starts_.push_back(at + 1);
}

std::string_view SourceLines::line(int number) const {
    const auto index = static_cast<std::size_t>(std::max(number, 1) - 1);
    if (index >= starts_.size()) return {};
    const std::string_view rest = source_.substr(starts_[index]);
    return rest.substr(0, rest.find('\n'));
}

std::string footnote_label(cmark_node* node, const SourceLines& source) {
    const std::string_view line = source.line(cmark_node_get_start_line(node));
    const auto column = static_cast<std::size_t>(std::max(cmark_node_get_start_column(node), 1) - 1);
    // A reference spans its "[^label]"; a definition starts at its content,
    // after "[^label]:" on the same line.
    std::string_view span = cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_REFERENCE
                                ? line.substr(std::min(column, line.size()))
                                : line.substr(0, std::min(column, line.size()));
    const std::size_t open = cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_REFERENCE ? span.find("[^") : span.rfind("[^");
    if (open == std::string_view::npos) return {};
    span.remove_prefix(open + 2);
    return std::string(span.substr(0, span.find(']')));
}

bool is_tight_paragraph(cmark_node* node) {
    if (cmark_node_get_type(node) != CMARK_NODE_PARAGRAPH) return false;
    cmark_node* item = cmark_node_parent(node);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
}

} // namespace qov::agent::tools::pdf

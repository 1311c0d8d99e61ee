// app/src/agent/tools/pdf/markdown_tree.cpp
#include "app/src/agent/tools/pdf/markdown_tree.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace qov::pdf {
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

std::string_view source_line(std::string_view source, int number) {
    for (int line = 1; line < number; ++line) {
        const std::size_t end = source.find('\n');
        if (end == std::string_view::npos) return {};
        source.remove_prefix(end + 1);
    }
    return source.substr(0, source.find('\n'));
}

} // namespace

void NodeFree::operator()(cmark_node* node) const { cmark_node_free(node); }

MarkdownTree parse_markdown(std::string_view markdown) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "tasklist"}) attach_extension(parser, name);
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    MarkdownTree root(cmark_parser_finish(parser));
    cmark_parser_free(parser);
    order_footnotes_by_source(root.get());
    return root;
}

bool is_node(cmark_node* node, const char* type_name) {
    return std::strcmp(cmark_node_get_type_string(node), type_name) == 0;
}

std::string node_literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? text : "";
}

std::string footnote_label(cmark_node* node, std::string_view source) {
    const std::string_view line = source_line(source, cmark_node_get_start_line(node));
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

} // namespace qov::pdf

// app/src/agent/tools/pdf/markdown_tree.hpp
#pragma once
#include <cmark-gfm.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qov::agent::tools::pdf {

// The markdown parse both PDF generators share: CommonMark with tables,
// footnotes, strikethrough and task lists, nothing else. Footnote
// definitions stand at the document's end in the order they were written
// (the parser orders them by first reference).

struct NodeFree {
    void operator()(cmark_node* node) const;
};
using MarkdownTree = std::unique_ptr<cmark_node, NodeFree>;

MarkdownTree parse_markdown(std::string_view markdown);

bool is_node(cmark_node* node, const char* type_name);

// The node types the table and strikethrough extensions add; a type
// compares where a name would cost a string compare per node.
enum class ExtensionNode { Table, TableRow, TableCell, Strikethrough };
bool is_node(cmark_node* node, ExtensionNode kind);
bool is_type(cmark_node_type type, ExtensionNode kind);
// The node's text, owned by the node; empty for none.
std::string_view node_literal(cmark_node* node);

// True for a paragraph that the parser keeps inside an item of a tight
// list, which a renderer shows as bare text.
bool is_tight_paragraph(cmark_node* node);

// The lines of the parsed text, found in one pass.
class SourceLines {
public:
    explicit SourceLines(std::string_view source);
    // Line `number` from 1, without its line feed; empty past the end.
    std::string_view line(int number) const;

private:
    std::string_view source_;
    std::vector<std::size_t> starts_;
};

// The label of a footnote reference or definition as written in the source
// ("a" for "[^a]"); the parser itself keeps only its number.
std::string footnote_label(cmark_node* node, const SourceLines& source);

} // namespace qov::agent::tools::pdf

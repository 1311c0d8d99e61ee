// app/src/syntax/textmate.hpp
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/syntax/theme.hpp"

namespace qov::syntax {

// A TextMate grammar compiled for tokenizing: its rules and regular
// expressions (Oniguruma, compiled on first use) and those of the grammars it
// includes by scope name. Not thread-safe: one thread tokenizes with one
// Grammar at a time (the highlighter lends them out).
class Grammar;
struct GrammarDeleter {
    void operator()(Grammar* grammar) const;
};
using GrammarPtr = std::unique_ptr<Grammar, GrammarDeleter>;

// One scope on a token's stack, outermost first through `parent`; carries
// the style its scopes give under the grammar's theme.
struct ScopeNode {
    std::shared_ptr<const ScopeNode> parent;
    std::uint32_t scope = 0;  // interned name
    Style style;
};
using ScopeList = std::shared_ptr<const ScopeNode>;

// The rule stack at the end of a line; empty before the first line.
struct StackFrame;
using LineState = std::shared_ptr<const StackFrame>;

bool same_state(const LineState& a, const LineState& b);

struct Token {
    std::uint32_t begin = 0, end = 0;  // bytes of the line
    ScopeList scopes;
};

struct TokenizedLine {
    std::vector<Token> tokens;  // cover the line without gaps; none for an empty line
    LineState state;
};

// The grammar of a scope name among the built-in ones, styled by theme;
// nothing when no grammar declares it.
GrammarPtr load_grammar(std::string_view scope_name, const Theme& theme);

// Tokenizes one line (without its line feed) after the state of the line
// before it.
TokenizedLine tokenize_line(Grammar& grammar, std::string_view line, const LineState& previous);

// The scope names of a token, outermost first.
std::vector<std::string> scope_names(const Token& token);

} // namespace qov::syntax

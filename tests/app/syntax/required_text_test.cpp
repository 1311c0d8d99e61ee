// tests/app/syntax/required_text_test.cpp
#include "app/src/syntax/required_text.hpp"

#include <gtest/gtest.h>

#include "tests/app/syntax/pattern_samples.hpp"

namespace qov::syntax {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The bound the tokenizer reads, from an index of the pattern's clauses alone.
std::size_t latest_start(const RequiredText& required, std::string_view text) {
    RequiredTextIndex index;
    const RequiredTextIndex::ClauseIds clauses = index.add(required);
    index.set_text(text);
    return index.latest_start(clauses);
}

// The first match of a pattern from pos, by Oniguruma; -1 for none.
int first_match(OnigRegex reg, std::string_view text, std::size_t pos) {
    const auto* s = reinterpret_cast<const onig::OnigUChar*>(text.data());
    return onig::onig_search(reg, s, s + text.size(), s + pos, s + text.size(), nullptr, ONIG_OPTION_NONE);
}

// The constructs that require text, and those that may not: each case names
// the last start the required text allows (none: no match can start).
TEST(RequiredText, BoundsStartsByTheTextEveryMatchHolds) {
    struct Case {
        const char* pattern;
        const char* text;
        std::size_t latest;
    };
    const Case cases[] = {
        {R"(\bconst\b)", "a const b const", 10},
        {R"(\bconst\b)", "constant", 0},  // the bound is a prefilter: onig decides
        {R"(\bconst\b)", "int x;", kNone},
        {"ab", "abxa", 0},                           // the first byte's last place is not the text's
        {"ab", "xab", 1},
        {R"(foo|bar)", "xx bar", 3},
        {R"(foo|\w+)", "xx", 2},                     // one branch requires nothing
        {R"((?:delete)?\s*new)", "new x", 0},        // optional groups require nothing
        {R"(a{0,1}b)", "b", 0},
        {R"(a{2}b)", "ab", 0},
        {R"(a{1,0}b)", "b", 0},                      // read as a{0,1}
        {R"((?<=template)\s*<)", "template <", 9},  // what it looks behind for is before the start
        {R"((?!if)\w+\()", "f(x)", 1},               // nor what it must not see
        {R"(\w+(?=\s*\())", "call (x)", 5},          // lookahead texts lie after the start
        {R"([({])", "x = {", 4},
        {R"([^(])", "(", 1},                         // a negated class requires nothing
        {R"(\x28)", "no paren", 8},                  // an escape that is not a plain character neither
        {R"(\(\\)", R"(a(\ (\)", 4},
        {R"((?i)CONST)", "const", 5},                // case folding: the reading gives up
        {"\\n", "line\n", 4},
        {R"(é+)", "café", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(latest_start(required_text(c.pattern), c.text), c.latest) << c.text;
    }
}

// No match of any built-in pattern on the samples starts after the bound,
// with one index for all of a grammar's patterns and lines, as the tokenizer
// keeps it: what one line held is never told of the next.
TEST(RequiredText, NeverRulesOutAMatchOfTheBuiltInGrammars) {
    for (const test::GrammarSample& g : test::builtin_grammar_samples()) {
        SCOPED_TRACE(g.grammar);
        ASSERT_FALSE(g.patterns.empty());
        RequiredTextIndex index;
        struct Indexed {
            const std::string* pattern;
            OnigRegex reg;
            RequiredTextIndex::ClauseIds clauses;
        };
        std::vector<Indexed> patterns;
        for (const std::string& pattern : g.patterns)
            if (OnigRegex reg = test::compile_oniguruma(pattern)) patterns.push_back({&pattern, reg, index.add(required_text(pattern))});
        for (const std::string& line : g.lines) {
            index.set_text(line);
            for (const Indexed& p : patterns) {
                const std::size_t latest = index.latest_start(p.clauses);
                for (std::size_t pos = 0; pos < line.size(); pos += 7) {
                    const int at = first_match(p.reg, line, pos);
                    if (at >= 0) {
                        EXPECT_TRUE(latest != kNone && static_cast<std::size_t>(at) <= latest) << *p.pattern << "\n" << line;
                    }
                }
            }
        }
        for (const Indexed& p : patterns) onig::onig_free(p.reg);
    }
}

} // namespace
} // namespace qov::syntax

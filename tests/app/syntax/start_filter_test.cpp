// tests/app/syntax/start_filter_test.cpp
#include "app/src/syntax/start_filter.hpp"

#include <re2/re2.h>

#include <memory>

#include <gtest/gtest.h>

#include "tests/app/syntax/pattern_samples.hpp"

namespace qov::syntax {
namespace {

// Whether a match starts at pos, \G matching nowhere (as past a search's start).
bool matches_at(OnigRegex reg, std::string_view text, std::size_t pos) {
    const auto* s = reinterpret_cast<const onig::OnigUChar*>(text.data());
    // The match is tried at pos alone, never further on, with the whole text given so that
    // lookbehinds and \b see the bytes before pos. An empty match returns 0 and counts; a mismatch
    // or an error is negative.
    return onig::onig_match(reg, s, s + text.size(), s + pos, nullptr, ONIG_OPTION_NOT_BEGIN_POSITION) >= 0;
}

// The line is passed whole with pos as the start rather than cut at pos: on a cut text, ^ and \b
// would take pos for the beginning of the line. Asking for no submatches leaves a plain yes or no.
bool relaxed_matches_at(const re2::RE2& re, std::string_view text, std::size_t pos) {
    return re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), re2::RE2::ANCHOR_START, nullptr, 0);
}

// Each construct keeps every start where the pattern matches, and rules out
// the starts listed.
TEST(StartFilter, KeepsEveryMatchAndRulesOutStartsByConstruct) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* text;
        // Byte offsets that must be refused. The list may leave out other starts without a match,
        // which the test then accepts either way.
        std::set<std::size_t> ruled_out;
    };
    // In the first case, "a; x}x" matches at 2, after the semicolon, and at 5, after the brace.
    // Starts 1, 3 and 4 must go; 0 cannot match either but is not asserted.
    const Case cases[] = {
        {"lookbehind of one class", "(?<=[;}])\\s*x", "a; x}x", {1, 3, 4}},
        {"negative lookbehind of a word", "(?<!\\w)int", "int print", {7}},
        {"word boundary", "\\bcase", "case lowercase", {10}},
        {"line start or \\G", "(?:^|\\G)\\s*+foo", "foo foo", {4}},
        {"optional space before a keyword", "\\s*+(?<!\\w)(?:char|int)(?!\\w)", "xint int", {1, 2, 3}},
        {"lookahead narrows the first byte", "(?=[({])\\W", "a(b{", {0, 2}},
        {"lookahead at the end must be there", "\\w+\\s*(?=\\()", "int x = f(1)", {0, 4}},
        {"narrowing lookarounds after the last lookahead", "\\w+\\s*(?=\\()(?!\\(\\))", "int x = f(1)", {0, 4}},
        {"line anchors stay in the loosened form", "\\w+=$", "a=b c=\n", {0, 1}},
        {"anchors after the lookahead that ends it look where it starts", "a(?=\\n)$", "a\nb", {2}},
        {"a back-reference may be anything", "(a)\\1?b", "ab aab", {}},
        {"case folding is not read", "(?i)INT", "int", {}},
        {"non-ASCII word characters", "(?<!\\w)\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9 t\xc3\xa9", {}},
        {"end anchors", "x$|y\\Z", "x y\n", {1, 3}},
        {"a count read backwards from its lower bound", "\\s+{1,0}/\\*", "/* /*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnigRegex reg = test::compile_oniguruma(c.pattern);
        ASSERT_NE(reg, nullptr);
        const StartFilter filter = start_filter(c.pattern);
        const std::unique_ptr<re2::RE2> relaxed = compile_relaxed_pattern(c.pattern);
        const std::string_view text = c.text;
        // The end of the text is a start too, since an empty match could begin there.
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            // A start survives only if both filters let it through. A pattern without a loosened
            // form has a null pointer here, which rules nothing out.
            const bool kept = may_start_at(filter, text, pos) && (!relaxed || relaxed_matches_at(*relaxed, text, pos));
            if (matches_at(reg, text, pos)) EXPECT_TRUE(kept) << "match at " << pos;
            if (c.ruled_out.count(pos) > 0) EXPECT_FALSE(kept) << "kept " << pos;
        }
        onig::onig_free(reg);
    }
}

// No start where a built-in pattern matches a sample is ruled out, by the
// bytes around it nor by the loosened pattern.
TEST(StartFilter, NeverRulesOutAMatchOfTheBuiltInGrammars) {
    // Counts the loosened forms that were built. Without the check at the end, a loosening that
    // gave up on every pattern would pass unnoticed, because null forms are skipped below.
    std::size_t relaxed_patterns = 0;
    for (const test::GrammarSample& g : test::builtin_grammar_samples()) {
        SCOPED_TRACE(g.grammar);
        ASSERT_FALSE(g.patterns.empty());
        for (const std::string& pattern : g.patterns) {
            OnigRegex reg = test::compile_oniguruma(pattern);
            // A pattern Oniguruma refuses has no matches to compare with.
            if (reg == nullptr) continue;
            const StartFilter filter = start_filter(pattern);
            const std::unique_ptr<re2::RE2> relaxed = compile_relaxed_pattern(pattern);
            relaxed_patterns += relaxed ? 1 : 0;
            for (const std::string& line : g.lines) {
                for (std::size_t pos = 0; pos <= line.size(); ++pos) {
                    if (!matches_at(reg, line, pos)) continue;
                    // Each filter is checked by itself, so a failure tells which of the two lost
                    // the match.
                    EXPECT_TRUE(may_start_at(filter, line, pos)) << pattern << "\n" << line << "at " << pos;
                    if (relaxed) EXPECT_TRUE(relaxed_matches_at(*relaxed, line, pos)) << pattern << "\n" << line << "at " << pos;
                }
            }
            onig::onig_free(reg);
        }
    }
    EXPECT_GT(relaxed_patterns, 1000u);  // the loosening reads most patterns
}

} // namespace
} // namespace qov::syntax

// tests/app/syntax/textmate_test.cpp
#include "app/src/syntax/textmate.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qov::syntax {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The reference tokenizer's tokens of a sample, a JSON array per line.
std::vector<nlohmann::json> reference_tokens(const std::string& scope, const std::string& file) {
    const std::string command = "node '" QOV_REFERENCE_SCRIPT "' '" QOV_SYNTAX_MODULES "' '" + scope + "' '" + file + "'";
    std::vector<nlohmann::json> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

nlohmann::json our_tokens(const std::vector<Token>& tokens) {
    nlohmann::json out = nlohmann::json::array();
    for (const Token& t : tokens) out.push_back({t.begin, t.end, scope_names(t)});
    return out;
}

struct Sample {
    const char* file;
    const char* scope;
};

// Same tokens and scopes as the reference on every line of every sample.
TEST(TextMate, AgreesWithTheReferenceTokenizer) {
    const Sample samples[] = {
        {"sample.cpp", "source.cpp"},    {"sample.py", "source.python"}, {"sample.rs", "source.rust"},
        {"sample.ts", "source.ts"},      {"sample.go", "source.go"},     {"sample.md", "text.html.markdown"},
        {"sample.sh", "source.shell"},   {"sample.yaml", "source.yaml"}, {"sample.diff", "source.diff"},
        {"sample.json", "source.json"},  {"sample.toml", "source.toml"}, {"sample.mk", "source.makefile"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        const std::string path = std::string(QOV_SYNTAX_SAMPLES) + "/" + s.file;
        const std::vector<nlohmann::json> expected = reference_tokens(s.scope, path);
        const std::vector<std::string> lines = split_lines(read_file(path));
        ASSERT_EQ(expected.size(), lines.size());
        GrammarPtr grammar = load_grammar(s.scope, code_theme());
        ASSERT_TRUE(grammar);
        LineState state;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            TokenizedLine t = tokenize_line(*grammar, lines[i], state);
            state = t.state;
            EXPECT_EQ(our_tokens(t.tokens).dump(), expected[i].dump()) << "line " << i + 1 << ": " << lines[i];
        }
    }
}

// The innermost scope of the token holding a byte.
std::string scope_at(const TokenizedLine& line, std::uint32_t byte) {
    for (const Token& t : line.tokens)
        if (t.begin <= byte && byte < t.end) return scope_names(t).back();
    return {};
}

// On bytes that are not UTF-8 a match starts where Oniguruma's own search
// from the tokenizer's position finds it: its byte-wise scan for a
// pattern's literal text lands inside a broken character that stepping a
// character at a time passes over, and it finds other starts from each
// start, so a search from an earlier one does not tell.
TEST(TextMate, LinesThatAreNotUtf8MatchWhereOnigurumaSearches) {
    struct Case {
        const char* name;
        const char* scope;
        std::string_view line;
        std::uint32_t byte;
        const char* innermost;
    };
    const Case cases[] = {
        {"a keyword after a cut three-byte lead", "source.python", "\xef" "class", 1, "storage.type.class.python"},
        {"an operator after a lone lead", "source.rust", "\xe5=", 1, "keyword.operator.assignment.equal.rust"},
        {"a name after a four-byte lead", "source.cpp", "\xf1(V", 2, "variable.other.unknown.V.cpp"},
        {"a link title after an overlong lead", "text.html.markdown", "\xc0[x]", 2, "string.other.link.title.markdown"},
        {"a call found again from a later start", "source.python", "\xe0`u(", 2, "meta.function-call.generic.python"},
        {"a brace after a lone continuation byte", "source.shell", "x}\xbf{", 3, "meta.statement.command.shell"},
        {"a start that sees the broken bytes before it", "source.shell", "2}\xa1>", 3, "meta.statement.command.shell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrammarPtr grammar = load_grammar(c.scope, code_theme());
        ASSERT_TRUE(grammar);
        EXPECT_EQ(scope_at(tokenize_line(*grammar, c.line, nullptr), c.byte), c.innermost);
    }
}

TEST(TextMate, UnknownScopesAndBrokenPatternsDoNotStopTokenizing) {
    EXPECT_FALSE(load_grammar("source.nothing", code_theme()));
    GrammarPtr grammar = load_grammar("source.cpp", code_theme());
    ASSERT_TRUE(grammar);
    // Very long lines and lines of odd bytes still cover the whole line.
    const std::string lines[] = {std::string(100000, 'x'), "\xff\xfe /* \x80", "", "\t\t\"unterminated"};
    LineState state;
    for (const std::string& line : lines) {
        TokenizedLine t = tokenize_line(*grammar, line, state);
        state = t.state;
        std::uint32_t at = 0;
        for (const Token& token : t.tokens) {
            EXPECT_EQ(token.begin, at);
            at = token.end;
        }
        EXPECT_EQ(at, line.size());
    }
}

} // namespace
} // namespace qov::syntax

// tests/app/lsp/lsp_results_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/lsp/lsp_results.hpp"

#include <gtest/gtest.h>

namespace qov::lsp {
namespace {
using nlohmann::json;

TEST(FileUris, EncodeWhatIsNotUnreservedAndDecodeServerForms) {
    // Escaping works byte by byte: é is the two bytes C3 A9 and becomes %C3%A9. The slash stays,
    // as it separates the path's parts.
    EXPECT_EQ(path_to_file_uri("/tmp/proj \xC3\xA9 #1/a_b-c.~d.cpp"), "file:///tmp/proj%20%C3%A9%20%231/a_b-c.~d.cpp");
    // A percent sign in a path has to be escaped itself, or a file named "a%20b" would come back
    // as "a b".
    EXPECT_EQ(path_to_file_uri("/a%b?c"), "file:///a%25b%3Fc");
    for (const char* path : {"/tmp/proj \xC3\xA9 #1/a.cpp", "/a%20b", "/x?y=z&w", "/"})
        EXPECT_EQ(file_uri_to_path(path_to_file_uri(path)), path);
    // Lower-case escapes as some servers write them; a broken escape stays.
    EXPECT_EQ(file_uri_to_path("file:///proj%c3%a9/%2"), "/proj\xC3\xA9/%2");
}

TEST(LanguageIds, ByExactExtension) {
    // Extensions are compared with their case, so "RS" is not Rust. Unknown and empty ones fall
    // back to "plaintext".
    const std::pair<const char*, const char*> cases[] = {{"RS", "plaintext"}, {"mjs", "javascript"}, {"hpp", "cpp"},
                                                          {"h", "c"},         {"tsx", "typescriptreact"},
                                                          {"", "plaintext"},  {"toml", "toml"}};
    for (const auto& [ext, id] : cases) EXPECT_EQ(lsp_language_id(ext), id) << ext;
}

TEST(Diagnostics, KeepStartLineSeverityAndMessage) {
    const std::optional<LspDiagnostic> first = read_lsp_diagnostic(json::parse(R"({"range":{"start":{"line":0}},"message":"m"})"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->line, 1u);
    EXPECT_EQ(first->severity, 1u);
    // A negative or fractional line, a missing message or a value that is not an object yields no
    // diagnostic rather than one with defaults.
    for (const char* bad : {R"({"range":{"start":{"line":-1}},"message":"m"})", R"({"range":{"start":{"line":1.5}},"message":"m"})",
                            R"({"range":{"start":{"line":1}}})", R"([1,2])"})
        EXPECT_FALSE(read_lsp_diagnostic(json::parse(bad))) << bad;
}

TEST(HoverText, DropsFencesAndRulesAndCaps) {
    auto hover = [](json contents) { return lsp_hover_text(json{{"result", json{{"contents", std::move(contents)}}}}); };
    EXPECT_EQ(hover(json{{"kind", "markdown"}, {"value", "```rust\nfn f()\n```\n---\nDoes f."}}), "fn f()\nDoes f.");
    EXPECT_EQ(hover(json::array({json{{"language", "c"}, {"value", "int x"}}, "plain"})), "int x\nplain");
    std::string twelve;
    for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + "\n";
    // Twelve lines go in and the first eight come out, without a final line feed.
    EXPECT_EQ(hover(twelve), "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8");
    // The cap is 500 bytes, and the ellipsis (E2 80 A6) comes on top of it.
    EXPECT_EQ(hover(std::string(600, 'a')), std::string(500, 'a') + "\xE2\x80\xA6");
    // A cut inside a character moves back to its start.
    EXPECT_EQ(hover(std::string(499, 'a') + "\xC3\xA9" + std::string(10, 'b')), std::string(499, 'a') + "\xE2\x80\xA6");
    // When only fences and rules were there, the result is empty, not an empty string.
    EXPECT_FALSE(hover("```\n---\n"));
    EXPECT_FALSE(lsp_hover_text(json{{"result", nullptr}}));
}

TEST(DefinitionResult, LocationsAndLinks) {
    auto parse = [](const char* result) { return parse_definition_result(json{{"result", json::parse(result)}}); };
    const auto link = parse(R"([{"targetUri":"file:///a%20b.rs","targetSelectionRange":{"start":{"line":9}},"targetRange":{"start":{"line":2}}}])");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->path, "/a b.rs");
    EXPECT_EQ(link->line, 10u);
    const auto location = parse(R"({"uri":"file:///x.c","range":{"start":{"line":0}}})");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->line, 1u);
    // An address that is not a file URI has no path to open, and a location without a range has no
    // line, so both give nothing.
    for (const char* none : {"[]", "null", R"({"uri":"untitled:x","range":{"start":{"line":0}}})", R"({"uri":"file:///x"})"})
        EXPECT_FALSE(parse(none)) << none;
}

} // namespace
} // namespace qov::lsp

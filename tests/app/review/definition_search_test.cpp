// tests/app/review/definition_search_test.cpp
#include "app/src/review/definition_search.hpp"

#include <gtest/gtest.h>

#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {

TEST(DefinitionSummary, TheCommentBlockAboveElseTheLine) {
    struct Case {
        const char* text;
        std::uint64_t line;
        const char* summary;
    };
    const Case cases[] = {
        {"fn parse() {}\n", 1, "code"},
        {"/// Parses a diff.\n/// Returns files.\nfn parse() {}\n", 3, "Parses a diff. Returns files."},
        {"# Doubles.\n\ndef double(n):\n", 3, "code"},
        {"#[derive(Debug)]\nstruct S;\n", 2, "[derive(Debug)]"},
        {"/**\n * Makes one.\n */\nclass Maker {}\n", 4, "Makes one. /"},
        {"// far\nfn f() {}\n", 9, "code"},
    };
    for (const Case& c : cases) EXPECT_EQ(definition_summary(c.text, c.line, "code"), c.summary) << c.text;
    EXPECT_EQ(definition_summary("// " + std::string(300, 'a') + "\nfn f() {}\n", 2, ""), std::string(240, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(definition_summary("// " + std::string(239, 'a') + "\xC3\xA9\nfn f() {}\n", 2, ""),
              std::string(239, 'a') + "\xE2\x80\xA6");
}

TEST(DefinitionSearch, FindsDeclarationsNotCalls) {
    test::TempDir dir;
    const std::filesystem::path repo = test::make_repo(dir / "r");
    dir.write("r/a.rs", "// Loads it.\npub fn load_all() {}\nfn main() { load_all(); only_called(); }\n");
    test::git(repo, {"add", "-A"});
    const std::optional<GrepDefinition> hit = find_definition_by_grep(repo, "load_all");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->path, "a.rs");
    EXPECT_EQ(hit->line, 2u);
    EXPECT_EQ(hit->summary, "Loads it.");
    EXPECT_FALSE(find_definition_by_grep(repo, "only_called"));
}

} // namespace
} // namespace qov::review

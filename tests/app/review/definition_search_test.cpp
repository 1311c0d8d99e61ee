// tests/app/review/definition_search_test.cpp
#include "app/src/review/definition_search.hpp"

#include <gtest/gtest.h>

#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {

// Checks the summary taken from the comment above a definition, then the search that finds a
// definition in a repository and returns it with such a summary. Lines count from 1. The third
// argument comes back when no comment touches the line, as after a blank line, or when the line
// lies past the text.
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
    // The limit is 240 bytes of text; the three bytes of the ellipsis come on top.
    EXPECT_EQ(definition_summary("// " + std::string(300, 'a') + "\nfn f() {}\n", 2, ""), std::string(240, 'a') + "\xE2\x80\xA6");
    // 239 letters and a two-byte character make 241 bytes. A cut at 240 would split that
    // character, so it is dropped whole and 239 letters stay.
    EXPECT_EQ(definition_summary("// " + std::string(239, 'a') + "\xC3\xA9\nfn f() {}\n", 2, ""),
              std::string(239, 'a') + "\xE2\x80\xA6");
}

// The path comes back as it is on disk, whatever it holds, and the summary
// comes from that file.
TEST(DefinitionSearch, FindsDeclarationsNotCalls) {
    test::TempDir dir;
    const std::filesystem::path repo = test::make_repo(dir / "r");
    struct Case {
        const char* path;
        const char* symbol;
    };
    const Case cases[] = {{"a.rs", "load_all"}, {"src/\xC3\xA9t\xC3\xA9.rs", "make_it"}, {"x:2:y.rs", "colon_fn"}};
    for (const Case& c : cases)
        dir.write(std::string("r/") + c.path, std::string("// Loads it.\npub fn ") + c.symbol + "() {}\nfn main() { " + c.symbol +
                                                  "(); only_called(); }\n");
    // git grep searches tracked files, so staging is enough and no commit is needed.
    test::git(repo, {"add", "-A"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<GrepDefinition> hit = find_definition_by_grep(repo, c.symbol);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->path, c.path);
        EXPECT_EQ(hit->line, 2u);
        EXPECT_EQ(hit->summary, "Loads it.");
    }
    EXPECT_FALSE(find_definition_by_grep(repo, "only_called"));
}

} // namespace
} // namespace qov::review

// tests/app/agent/tools/pdf/golden_test.cpp
#include <gtest/gtest.h>

#include "app/src/agent/tools/pdf/html_page.hpp"
#include "app/src/agent/tools/pdf/typst_markup.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools::pdf {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(__FILE__).parent_path() / "golden";
constexpr std::string_view kTitle = "Report & <T> #1_x";

// A report using every construct both generators handle, written to the
// byte; its images are all missing or remote, so no counter number shows.
TEST(PdfGolden, BothDocumentsOfTheFullReport) {
    const std::string markdown = test::read_file(kGolden / "report.md");
    EXPECT_EQ(markdown_to_html(markdown, kTitle, "/nonexistent"), test::read_file(kGolden / "report.html"));
    EXPECT_EQ(markdown_to_typst(markdown, kTitle, "/nonexistent").markup, test::read_file(kGolden / "report.typ"));
}

// The page borrows the parsed tree and puts it back as it was: the markup
// made from it afterwards, and a second page, are those of a fresh parse.
TEST(PdfGolden, ThePageLeavesTheSharedTreeAsParsed) {
    const std::string markdown = test::read_file(kGolden / "report.md");
    MarkdownTree tree = parse_markdown(markdown);
    const std::string page = markdown_to_html(tree, kTitle, "/nonexistent");
    EXPECT_EQ(page, test::read_file(kGolden / "report.html"));
    EXPECT_EQ(markdown_to_typst(tree, markdown, kTitle, "/nonexistent").markup, test::read_file(kGolden / "report.typ"));
    EXPECT_EQ(markdown_to_html(tree, kTitle, "/nonexistent"), page);
}

} // namespace
} // namespace qov::agent::tools::pdf

// tests/app/agent/tools/pdf/html_page_test.cpp
#include <gtest/gtest.h>

#include "app/src/agent/tools/pdf/html_page.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools::pdf {
namespace {

// Cuts out what stands between the body tags; 6 is the length of "<body>". Dropping the head keeps
// the style sheet's text from matching a search. With the default base folder no relative image is
// found.
std::string body_of(std::string_view markdown, const std::filesystem::path& base = "/nonexistent") {
    const std::string page = markdown_to_html(markdown, "T", base);
    const std::size_t start = page.find("<body>") + 6;
    return page.substr(start, page.rfind("</body>") - start);
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(HtmlPage, TextHelpers) {
    EXPECT_EQ(html_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
    struct Attr {
        std::string tag;
        std::string name;
        std::string value;
    };
    // The name is matched in any letter case, values may be quoted either way or bare, and an
    // unclosed quote runs to the end of the tag. An empty value and a missing attribute both give
    // an empty string, so callers cannot tell them apart.
    const Attr kAttrs[] = {
        {"<img src=\"a b.png\" alt='x'>", "src", "a b.png"},
        {"<img src=\"a b.png\" alt='x'>", "alt", "x"},
        {"<img SRC=a.png>", "src", "a.png"},
        {"<img data-src=x.png>", "src", "x.png"},  // any occurrence counts
        {"<img src=\"open", "src", "open"},
        {"<img src=>", "src", ""},
        {"<img>", "src", ""},
    };
    for (const Attr& a : kAttrs) EXPECT_EQ(html_attr(a.tag, a.name), a.value) << a.tag;
}

TEST(HtmlPage, PageTemplateAndEscapedTitle) {
    // Empty markdown leaves the body empty, so the whole template can be pinned at both ends. The
    // title is escaped before it goes into the head.
    const std::string page = markdown_to_html("", "A & B", "/");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html><html><head><meta charset='utf-8'><title>A &amp; B</title><style>"
                                 "@page{margin:18mm 16mm}*{box-sizing:border-box}"));
    EXPECT_TRUE(page.ends_with("padding:1px 6px}</style></head><body></body></html>"));
}

TEST(HtmlPage, ChipsCalloutsAndCode) {
    // The word "passed" stands in three places: as a header it stays plain, as a whole cell it
    // becomes a chip, and inside a longer cell it stays plain. In a paragraph the value after
    // "Risk:" gets the chip, not the label. Only the quote with a known label gets a callout
    // class.
    const std::string body =
        body_of("| passed | b |\n|-|-|\n| passed | all tests passed |\n\nRisk: high\n\n> Danger: hot\n\n> plain\n\n"
                "```js,ignore\nlet a = \"<tag>\";\n```\n");
    EXPECT_TRUE(has(body, "<th>passed</th>"));
    EXPECT_TRUE(has(body, "<td><span class=\"chip chip-green\">passed</span></td>"));
    EXPECT_TRUE(has(body, "<td>all tests passed</td>"));
    EXPECT_TRUE(has(body, "<p>Risk: <span class=\"chip chip-red\">high</span></p>"));
    EXPECT_TRUE(has(body, "<blockquote class=\"callout-error\">\n<p>Danger: hot"));
    EXPECT_TRUE(has(body, "<blockquote>\n<p>plain"));
    EXPECT_TRUE(has(body, "<pre class=\"code\"><code><span style=\"color:#b48ead;\">let</span><span style=\"color:#c0c5ce;\"> "
                          "</span><span style=\"color:#bf616a;\">a</span><span style=\"color:#c0c5ce;\"> = </span>"
                          "<span style=\"color:#a3be8c;\">&quot;&lt;tag&gt;&quot;</span><span style=\"color:#c0c5ce;\">;\n"
                          "</span></code></pre>"));
    EXPECT_FALSE(has(body, "js,ignore"));
}

// A note nothing refers to is still the author's: it is listed, with no way
// back to a reference that does not exist.
TEST(HtmlPage, UnreferencedFootnotesAreKept) {
    // Both notes must be printed, but only the one for a has a reference in the text to link back
    // to.
    const std::string body = body_of("See[^a].\n\n[^a]: Used.\n\n[^b]: Unused.\n");
    EXPECT_TRUE(has(body, "Used."));
    EXPECT_TRUE(has(body, "Unused."));
    EXPECT_TRUE(has(body, "href=\"#fnref-a\""));
    EXPECT_FALSE(has(body, "href=\"#fnref-b\""));
    EXPECT_FALSE(has(body, "[^a][^b]"));
}

// Code is coloured by the base16 "ocean" scheme: the grammar found by the
// info string's first word as an extension or, in any case, a language.
TEST(HtmlPage, CodeBlocksColouredByTheirLanguage) {
    EXPECT_TRUE(has(body_of("```Python extra\n# note\nx = 1\n```\n"),
                    "<code><span style=\"color:#65737e;font-style:italic;\"># note</span><span style=\"color:#c0c5ce;\">\n"
                    "</span><span style=\"color:#c0c5ce;\">x = </span>"
                    "<span style=\"color:#d08770;\">1</span><span style=\"color:#c0c5ce;\">\n</span></code>"));
    // An unknown language and an indented block, which has no info string, both come out as one
    // span in the default colour.
    for (const char* plain : {"```text-that-matches-nothing\nint x;\n```\n", "    int x;\n"})
        EXPECT_TRUE(has(body_of(plain), "<code><span style=\"color:#c0c5ce;\">int x;\n</span></code>")) << plain;
    const std::string long_line(5000, 'x');
    EXPECT_TRUE(has(body_of("```py\n" + long_line + "\n```\n"), "<span style=\"color:#c0c5ce;\">" + long_line))
        << "a very long line is printed plain";
    // Each line is 1003 bytes, so the loop stops after 41 lines, at 41123 bytes. One listing stays
    // under the 64 KiB limit of 65536, but two make 82246, so the budget runs out at the second
    // one.
    std::string comments;
    while (comments.size() < 40 * 1024) comments += "# " + std::string(1000, 'c') + "\n";
    const std::string listing = "```py\n" + comments + "```\n";
    const std::string body = body_of(listing + listing);
    EXPECT_TRUE(has(body, "<code><span style=\"color:#65737e;font-style:italic;\"># ccc"))
        << "the first listing is highlighted";
    EXPECT_TRUE(has(body, "<code><span style=\"color:#c0c5ce;\"># ccc"))
        << "past 64 KiB of code in a document the blocks are printed plain";
}

TEST(HtmlPage, RawHtmlNeverPasses) {
    test::TempDir temp;
    temp.write("a.png", "PNG");
    // Headings and images in raw HTML are rebuilt from their text and attributes, while the div
    // block is dropped with its content. Inline tags lose only the tag itself: "alert(1)" stays as
    // plain text, and the two blanks around <br> both remain.
    const std::string body = body_of("<div>hello</div>\n\n<h1>In<b>tro</b></h1>\n<img src=a.png>\n\n"
                                     "text <script>alert(1)</script> <br> more\n\n<h2>\"x\" &amp;</h2>\n",
                                     temp.path());
    EXPECT_FALSE(has(body, "hello"));
    EXPECT_FALSE(has(body, "<script"));
    EXPECT_FALSE(has(body, "<br"));
    EXPECT_FALSE(has(body, "raw HTML omitted"));
    EXPECT_TRUE(has(body, "<h1>Intro</h1><img src=\"data:image/png;base64,UE5H\" alt=\"\">"));
    EXPECT_TRUE(has(body, "text alert(1)  more"));
    // The heading's text is taken literally, without decoding entities, and then escaped, so
    // "&amp;" becomes "&amp;amp;".
    EXPECT_TRUE(has(body, "<h2>&quot;x&quot; &amp;amp;</h2>"));
}

TEST(HtmlPage, ImageLimitsAndNotes) {
    test::TempDir temp;
    // The limit of 3,000,000 bytes is inclusive: this file is embedded, while one byte more gives
    // the same "image not found" note as a missing file.
    temp.write("exact.webp", std::string(3'000'000, 'w'));
    temp.write("over.png", std::string(3'000'001, 'x'));
    temp.write("a.bmp", "bmp");
    EXPECT_TRUE(image_html("exact.webp", "", temp.path()).starts_with("<img src=\"data:image/webp;base64,d3d3"));
    EXPECT_EQ(image_html("over.png", "big", temp.path()), "<span class=\"img-skip\">[big \u2014 image not found]</span>");
    EXPECT_EQ(image_html("missing.png", "", temp.path()), "<span class=\"img-skip\">[ \u2014 image not found]</span>");
    EXPECT_EQ(image_html("a.bmp", "<b>", temp.path()), "<span class=\"img-skip\">[&lt;b&gt; \u2014 unsupported image type]</span>");
    // An address starting with "//" counts as remote although it names no scheme. With an empty
    // description the note says "external image", where a missing local image leaves that place
    // blank.
    EXPECT_EQ(image_html("//cdn/x.png", "", temp.path()),
              "<span class=\"img-skip\">[external image \u2014 external image not embedded]</span>");
    EXPECT_TRUE(has(body_of("![a *b*](https://x/y.png)"), "[a b \u2014 external image not embedded]"));
}

// The search moves on by one character after each match, so overlapping matches would be counted
// too.
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An image inside another's description is part of that description: the
// outer image alone becomes a note or an image.
TEST(HtmlPage, NestedImagesGiveOneFragmentForTheOutermost) {
    test::TempDir temp;
    // Only y.png exists. The last row names it as the outer image and the absent x.png as the
    // inner one, so the result shows that the outer address alone decides.
    temp.write("y.png", "PNG");
    struct Case {
        const char* name;
        std::string_view markdown;
        std::string_view fragment;
    };
    const Case kCases[] = {
        {"one inside", "![a ![b](x.png) c](y.missing.png)", "<span class=\"img-skip\">[a b c \u2014 image not found]</span>"},
        {"three deep", "![a ![b ![c](z.png) d](x.png) e](none.png)", "[a b c d e \u2014 image not found]"},
        {"in a table cell", "| h |\n|---|\n| ![a ![b](x.png)](none.png) |\n",
         "<td><span class=\"img-skip\">[a b \u2014 image not found]</span></td>"},
        {"in a footnote", "n[^1]\n\n[^1]: ![a ![b](x.png)](none.png)\n", "[a b \u2014 image not found]"},
        {"emphasis in the description", "![alt *x*](none.png)", "[alt x \u2014 image not found]"},
        {"the outer one found", "![a ![b](x.png)](y.png)", "<img src=\"data:image/png;base64,UE5H\" alt=\"a b\">"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string body = body_of(c.markdown, temp.path());
        EXPECT_TRUE(has(body, c.fragment)) << body;
        // Notes and embedded images are added together, so a second fragment of either kind, such
        // as one left by an inner image, fails the row.
        EXPECT_EQ(count(body, "img-skip") + count(body, "<img "), 1u) << body;
    }
}

} // namespace
} // namespace qov::agent::tools::pdf

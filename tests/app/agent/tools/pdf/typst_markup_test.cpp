// tests/app/agent/tools/pdf/typst_markup_test.cpp
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "app/src/agent/tools/pdf/typst_markup.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools::pdf {
namespace {

// Cuts off the preamble and the title so that the expected texts hold the converted body alone. If
// the title heading is missing, the whole markup comes back and a failed comparison shows it. The
// default base folder does not exist, so no local image can slip into a result.
std::string typst_body_of(std::string_view markdown, const std::filesystem::path& base = "/nonexistent") {
    const std::string markup = markdown_to_typst(markdown, "T", base).markup;
    const std::string head = "#heading(level: 1)[T]\n";
    const std::size_t at = markup.find(head);
    return at == std::string::npos ? markup : markup.substr(at + head.size());
}

// Encodes one opaque red pixel as a real PNG, for the tests that need image bytes which can be
// decoded.
std::string png_bytes() {
    const unsigned char pixels[4] = {255, 0, 0, 255};
    std::string out;
    // stb hands the encoded bytes over through a plain function pointer, so the lambda cannot
    // capture; the string travels as the context pointer instead, and each call appends its chunk.
    stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                           &out, 1, 1, 4, pixels, 4);
    return out;
}

// Two contexts need two escapers: inside a Typst string literal just the backslash and the quote
// are special, while in markup a backslash goes before every character that could start syntax.
// Accented letters and line feeds pass through unchanged.
TEST(TypstMarkup, Escapes) {
    EXPECT_EQ(typst_escape(R"(a\b"c)"), R"(a\\b\"c)");
    EXPECT_EQ(escape_markup_text("a#b_c*d é\n"), "a\\#b\\_c\\*d é\n");
    EXPECT_EQ(escape_markup_text(R"("#$'*+-/<=>@[\]_`~)"), R"(\"\#\$\'\*\+\-\/\<\=\>\@\[\\\]\_\`\~)");
}

// Even an empty text yields a document with a title, and the title goes through the markup
// escaper: "A #1_x" becomes "A \#1\_x".
TEST(TypstMarkup, EmptyDocumentIsPreambleAndTitle) {
    const TypstDocument doc = markdown_to_typst("", "A #1_x", "/");
    EXPECT_TRUE(doc.images.empty());
    EXPECT_TRUE(doc.markup.starts_with("#set page(margin: (x: 16mm, y: 18mm))\n"));
    EXPECT_TRUE(doc.markup.ends_with("  text(fill: rgb(\"#e2e8f0\"), it))\n#heading(level: 1)[A \\#1\\_x]\n"));
    // The heading ends with the last of the 17 line feeds, so the preamble is pinned at 16 lines.
    // Adding a line to it means changing this count.
    EXPECT_EQ(std::count(doc.markup.begin(), doc.markup.end(), '\n'), 17);
}

// Compares whole bodies, blank lines included, because spacing carries meaning in Typst: a loose
// list keeps an empty line after each item where a tight one has none.
TEST(TypstMarkup, Goldens) {
    struct Case {
        const char* name;
        std::string markdown;
        std::string body;
    };
    const std::string green = "#box(fill: rgb(\"#dcfce7\"), stroke: 0.5pt + rgb(\"#bbf7d0\"), radius: 9pt, inset: (x: 7pt, "
                              "y: 1.5pt), text(fill: rgb(\"#15803d\"), size: 8.5pt, weight: 600)[passed])";
    // Some rows pin limits. Heading level 6 is held at 3. A fence keeps the first word of its info
    // line as the language and loses its trailing blank lines. "passed with notes" gets no badge,
    // since the value must be a status by itself. Footnotes are printed a before b although the
    // text refers to b first, and a definition inside an unclosed fence stays code.
    const Case kCases[] = {
        {"tight list", "- a\n- b\n  1. c\n", "\n- a\n- b\n  + c\n"},
        {"loose list", "- a\n\n  more\n- b\n", "\n- a\n\n  more\n\n- b\n\n"},
        {"tasks", "- [ ] x\n- [x] y\n", "\n- \u2610 x\n- \u2611 y\n"},
        {"headings", "### Notes\n###### Notes\n", "\n#heading(level: 3)[Notes]\n\n#heading(level: 3)[Notes]\n"},
        {"status line", "Status: passed\n", "\n*Status:* " + green + "\n"},
        {"status with words", "Status: passed with notes\n", "\nStatus: passed with notes\n"},
        {"inline html", "a<br>b <span>c</span>\n", "\na\nb c\n"},
        {"code", "```toml extra words\nx = \"\\\\\"\n\n\n\n```\n",
         "\n#raw(block: true, lang: \"toml\", \"x = \\\"\\\\\\\\\\\"\")\n"},
        {"quote", "> **Warning:** careful\n",
         "\n#block(fill: rgb(\"#fffbeb\"), stroke: (left: 4pt + rgb(\"#d97706\")), radius: (right: 6pt), inset: 8pt, "
         "width: 100%, text(fill: rgb(\"#92400e\"))[*Warning:* careful])\n"},
        {"footnote", "See[^b] and[^a].\n\n[^a]: First *a*.\n[^b]: Second.\n",
         "\nSee#super[b] and#super[a].\n\n#line(length: 100%, stroke: 0.5pt + rgb(\"#e5e7eb\"))\n"
         "#text(size: 8.5pt)[#super[a] First _a_.]\\\n#text(size: 8.5pt)[#super[b] Second.]\\\n"},
        {"unreferenced footnote", "Text.\n\n[^a]: Kept.\n",
         "\nText.\n\n#line(length: 100%, stroke: 0.5pt + rgb(\"#e5e7eb\"))\n#text(size: 8.5pt)[#super[a] Kept.]\\\n"},
        {"unreferenced footnote after an open fence", "```\n[^a]: x\n", "\n#raw(block: true, \"[^a]: x\")\n"},
        {"code in a loose item", "- a\n\n  ```\n  x\n  ```\n- b\n", "\n- a\n\n  #raw(block: true, \"x\")\n\n- b\n\n"},
        {"external image", "![x](https://e.com/a.png)\n",
         "\n\n#text(fill: rgb(\"#94a3b8\"), style: \"italic\", size: 8.5pt)[\\[external image not embedded: "
         "https:\\/\\/e.com\\/a.png\\]]\n\n"},
    };
    for (const Case& c : kCases) EXPECT_EQ(typst_body_of(c.markdown), c.body) << c.name;
}

// The same word appears as a header, a plain cell and inline code, and just the plain cell may
// turn into a green badge. "all tests passed" stays text because the cell holds more than the
// status word.
TEST(TypstMarkup, TableCellsBecomeBadgesButNotCodeOrHeaders) {
    const std::string body = typst_body_of("| passed | b | c |\n|:-|:-:|-:|\n| passed | `passed` | all tests passed |\n");
    EXPECT_NE(body.find("#table(columns: (1fr, 1fr, 1fr),"), std::string::npos);
    EXPECT_NE(body.find("table.header([#text(fill: white, weight: 600)[passed]], "), std::string::npos);
    // The line feed before the bracket ties the match to a body cell, since header cells follow
    // "table.header(" on the same line.
    EXPECT_NE(body.find("\n[#box(fill: rgb(\"#dcfce7\")"), std::string::npos);
    EXPECT_NE(body.find("\n[#box(fill: rgb(\"#fdf2f8\")"), std::string::npos);  // inline code stays code
    EXPECT_NE(body.find("\n[all tests passed],\n"), std::string::npos);
}

// Image numbers come from a counter shared by the whole process, so the test reads the first
// number and checks the others relative to it.
TEST(TypstMarkup, ImageSizesTypesAndCounter) {
    test::TempDir temp;
    const std::string png = png_bytes();
    // 3 * 1024 * 1024 = 3,145,728 bytes is still accepted and one byte more is refused. The filler
    // is no real PNG, so a .png file is taken by its extension without being decoded.
    temp.write("exact.png", std::string(3'145'728, 'x'));
    temp.write("over.png", std::string(3'145'729, 'x'));
    temp.write("logo.JPEG", "jpegbytes");
    temp.write("diagram.bmp", "bmp");
    temp.write("photo.webp", png);  // a PNG named .webp: read by its content
    temp.write("bad.webp", "not a picture");
    const TypstDocument doc = markdown_to_typst(
        "![](exact.png) ![](over.png) ![](logo.JPEG) ![](diagram.bmp) ![](photo.webp) ![](bad.webp) ![](missing.png)",
        "T", temp.path());
    // Stops here on a wrong count, because the indexes used below would otherwise run past the
    // end.
    ASSERT_EQ(doc.images.size(), 3u);
    // Skips the four characters of "/img"; stoull then stops at the dot before the extension.
    const auto number = [](const std::string& path) { return std::stoull(path.substr(4)); };
    const std::uint64_t first = number(doc.images[0].virtual_path);
    EXPECT_EQ(doc.images[0].virtual_path, "/img" + std::to_string(first) + ".png");
    EXPECT_EQ(doc.images[0].bytes.size(), 3'145'728u);
    // The refused over.png used up no number, so the JPEG comes directly after the first image.
    // Its extension is matched without regard to case and written as .jpg.
    EXPECT_EQ(doc.images[1].virtual_path, "/img" + std::to_string(first + 1) + ".jpg");
    // The .bmp took a number too.
    EXPECT_EQ(doc.images[2].virtual_path, "/img" + std::to_string(first + 3) + ".png");
    EXPECT_TRUE(doc.images[2].bytes.starts_with("\x89PNG"));
    // The notes are escaped like other text, for example the ">" in ">3MB", so the search has to
    // escape them as well.
    for (const char* note : {"image too large (>3MB): over.png", "unsupported image type: diagram.bmp",
                             "unreadable webp: bad.webp", "image not found: missing.png"})
        EXPECT_NE(doc.markup.find(escape_markup_text(note)), std::string::npos) << note;
}

// Opening a FIFO for reading blocks until a writer appears, and none ever does here. The file type
// therefore has to be checked before the open, or this test would hang instead of failing.
TEST(TypstMarkup, AFifoIsNotReadButNoted) {
    test::TempDir temp;
    ASSERT_EQ(::mkfifo((temp / "pipe.png").c_str(), 0600), 0);
    const TypstDocument doc = markdown_to_typst("![](pipe.png)", "T", temp.path());
    EXPECT_TRUE(doc.images.empty());
    EXPECT_NE(doc.markup.find("image not found: pipe.png"), std::string::npos);
}

// Four threads convert at the same time, so an image counter that is not atomic could hand out the
// same number twice.
TEST(TypstMarkup, ImageNumbersStayUniqueAcrossThreads) {
    test::TempDir temp;
    temp.write("a.png", png_bytes());
    // Sized before the threads start, because each thread holds a reference to its own element and
    // growing the vector would leave those dangling.
    std::vector<std::vector<std::string>> paths(4);
    std::vector<std::thread> threads;
    for (auto& mine : paths)
        threads.emplace_back([&temp, &mine] {
            // The loop below runs over a member of a temporary document, which keeps the whole
            // document alive until the loop ends.
            for (int i = 0; i < 20; ++i)
                for (const TypstImage& image : markdown_to_typst("![](a.png)![](a.png)", "T", temp.path()).images)
                    mine.push_back(image.virtual_path);
        });
    for (std::thread& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& mine : paths) all.insert(mine.begin(), mine.end());
    // The set drops duplicates, so all 4 * 20 * 2 = 160 paths remain only if no number was used
    // twice.
    EXPECT_EQ(all.size(), 4u * 20u * 2u);
}

} // namespace
} // namespace qov::agent::tools::pdf

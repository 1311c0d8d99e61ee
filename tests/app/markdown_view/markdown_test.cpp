// tests/app/agent/ui/transcript/markdown_test.cpp
#include "app/src/markdown_view/markdown.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::markdown_view {
namespace {

// The returned view may point into storage, which ends with this function, so the text is copied
// out first.
std::string normalized(std::string_view text) {
    std::string storage;
    return std::string(normalize_code_fences(text, storage));
}

TEST(NormalizeCodeFences, Cases) {
    std::string storage;
    const std::string_view plain = "no fences here\n  indented\n";
    // Equal data pointers prove that the view still refers to the input and that storage was not
    // used.
    EXPECT_EQ(normalize_code_fences(plain, storage).data(), plain.data()) << "returned without a copy";
    // A fence inside a list item: fences to column 0, four blanks off each body line.
    EXPECT_EQ(normalized("- item\n    ```sh\n      ls\n    ```\nafter\n"), "- item\n```sh\n  ls\n```\nafter\n");
    // Any fence line closes, whichever character opened.
    EXPECT_EQ(normalized("  ~~~\n  a\n  ```\n  b"), "~~~\na\n```\n  b");
    // A tab before the fence counts as indentation and is taken off the body line too. The
    // carriage returns stay, and the fence needs no closing line.
    EXPECT_EQ(normalized("\t```\r\n\tx\r\n"), "```\r\nx\r\n");
}

// A copy of MdSegment that owns its strings, with an equality that lets a test compare a whole
// list at once.
struct Seg {
    MdSegment::Kind kind;
    std::string text, label;
    bool operator==(const Seg&) const = default;
};
// Copying text and label into strings makes the comparison go by content. The order of the fields
// here is the order in the expected lists below: kind, text, label.
std::vector<Seg> segments(std::string_view text) {
    std::vector<Seg> out;
    for (const MdSegment& s : segment_markdown(text)) out.push_back({s.kind, std::string(s.text), std::string(s.label)});
    return out;
}
constexpr auto Prose = MdSegment::Kind::Prose;
constexpr auto Table = MdSegment::Kind::Table;
constexpr auto Code = MdSegment::Kind::Code;

TEST(SegmentMarkdown, Cases) {
    EXPECT_EQ(segments("Intro\n```bash\nls -la\n```\nDone"),
              (std::vector<Seg>{{Prose, "Intro\n", ""}, {Code, "ls -la\n", "bash"}, {Prose, "Done", ""}}));
    // A fence that is never closed takes the rest of the text, as happens while an answer is still
    // streaming in.
    EXPECT_EQ(segments("text\n```\nrest\nof it"), (std::vector<Seg>{{Prose, "text\n", ""}, {Code, "rest\nof it", ""}}));
    // The second line, of dashes, makes this a table. It then takes rows until a line comes
    // without a pipe.
    EXPECT_EQ(segments("|a|\n|-|\n|b|\nplain\n"),
              (std::vector<Seg>{{Table, "|a|\n|-|\n|b|\n", ""}, {Prose, "plain\n", ""}}));
    // Without a delimiter row below it, a line with a pipe stays prose.
    EXPECT_EQ(segments("|lone\nplain"), (std::vector<Seg>{{Prose, "|lone\nplain", ""}}));
    // Table lines may be indented, and the blanks stay in the segment's text. The last line needs
    // no line feed.
    EXPECT_EQ(segments("x\n  |a|\n  |-|"), (std::vector<Seg>{{Prose, "x\n", ""}, {Table, "  |a|\n  |-|", ""}}));
    // Only backtick fences at the first column open a code block.
    EXPECT_EQ(segments("~~~\ncode\n~~~\n"), (std::vector<Seg>{{Prose, "~~~\ncode\n~~~\n", ""}}));
    // An indented fence is plain prose here. Callers run normalize_code_fences first, which moves
    // such fences to column 0.
    EXPECT_EQ(segments("  ```\nx\n"), (std::vector<Seg>{{Prose, "  ```\nx\n", ""}}));
    // A tilde fence does not close; a fence with trailing blanks does.
    EXPECT_EQ(segments("```py\na\n~~~\n```  \nz"),
              (std::vector<Seg>{{Code, "a\n~~~\n", "py"}, {Prose, "z", ""}}));
    // Text of blanks only gives no segment at all.
    EXPECT_EQ(segments("   \n\n"), std::vector<Seg>{});
    // An empty code block still counts as a segment, while the blank lines after it are dropped.
    EXPECT_EQ(segments("a\n\n```\n```\n\n"), (std::vector<Seg>{{Prose, "a\n\n", ""}, {Code, "", ""}}));
    // A fence closes on a backtick run at least as long as the one that opened it.
    EXPECT_EQ(segments("````md\n```\ninner\n```\n`````\nafter"),
              (std::vector<Seg>{{Code, "```\ninner\n```\n", "md"}, {Prose, "after", ""}}));
    // The closing run may be longer than the opening one: four backticks end a block that three
    // opened.
    EXPECT_EQ(segments("```\na\n````\nb"), (std::vector<Seg>{{Code, "a\n", ""}, {Prose, "b", ""}}));
    EXPECT_EQ(segments("```\na\n``` x\nb"), (std::vector<Seg>{{Code, "a\n``` x\nb", ""}}))
        << "text after the run keeps the block open";
}

TEST(MarkdownLayout, DeepNestingIsDrawnAtTheCap) {
    // 20,000 quote marks ask for 20,000 levels. The layout stops counting at 32 but still shows
    // the text inside.
    const MdLayout quotes = layout_markdown(std::string(20'000, '>') + " deep", MdStyle{});
    ASSERT_FALSE(quotes.blocks.empty());
    EXPECT_EQ(quotes.blocks.back().quote_depth, 32);
    EXPECT_EQ(layout_visible_text(quotes), "deep\n");
    std::string mixed;
    // Each round adds a quote and a list level, 20,000 in all. The two kinds share the cap, so it
    // is their sum that has to stay within 32.
    for (int i = 0; i < 10'000; ++i) mixed += "> - ";
    mixed += "end";
    const MdLayout both = layout_markdown(mixed, MdStyle{});
    ASSERT_FALSE(both.blocks.empty());
    EXPECT_LE(both.blocks.back().quote_depth + both.blocks.back().list_depth, 32);
    EXPECT_NE(layout_visible_text(both).find("end"), std::string::npos);
    // Emphasis nests without making blocks, so it is tried on its own; the letter between the
    // 5,000 stars on either side must survive.
    const MdLayout emphasis = layout_markdown(std::string(5'000, '*') + "x" + std::string(5'000, '*'), MdStyle{});
    EXPECT_NE(layout_visible_text(emphasis).find('x'), std::string::npos);
}

TEST(CodeSyntax, LabelMap) {
    EXPECT_EQ(code_syntax_for_label("bash"), "sh");
    EXPECT_EQ(code_syntax_for_label("typescript"), "ts");
    // Labels are matched with their case, and one that is not in the map is passed on unchanged,
    // so "Bash" stays as it is and "go" needs no entry.
    EXPECT_EQ(code_syntax_for_label("Bash"), "Bash");
    EXPECT_EQ(code_syntax_for_label(""), "");
    EXPECT_EQ(code_syntax_for_label("go"), "go");
}

// --- Against CommonMark's reference examples ---------------------------

struct Example {
    // The position in spec.txt, counted from 1. The exception sets below refer to examples by this
    // number.
    int number = 0;
    std::string section, markdown, html;
};

// The examples of spec.txt as the commonmark-spec module extracts them.
std::vector<Example> read_spec_examples() {
    // If the file cannot be opened, the loop never runs and the list stays empty, which the count
    // check in the test then reports.
    std::ifstream in(QOV_COMMONMARK_SPEC);
    std::vector<Example> out;
    // The spec fences its examples with 32 backticks, so shorter fences inside an example do not
    // end it.
    const std::string fence(32, '`');
    std::string line, section;
    Example current;
    int part = 0;  // 0 outside, 1 markdown, 2 html
    auto tabs = [](std::string s) {
        // The spec writes a tab as an arrow so that it can be seen. The arrow is three bytes in
        // UTF-8, hence the 3.
        for (std::size_t p; (p = s.find("→")) != std::string::npos;) s.replace(p, 3, "\t");
        return s;
    };
    // The order of the branches matters: lines inside an example are taken before the heading
    // check, so a "# foo" in an example's Markdown does not change the section.
    while (std::getline(in, line)) {
        if (line == "<!-- END TESTS -->") break;
        if (part == 0 && line == fence + " example") {
            current = Example{static_cast<int>(out.size()) + 1, section, "", ""};
            part = 1;
        } else if (part == 1 && line == ".") {
            // A line with a single dot parts the Markdown from its expected HTML.
            part = 2;
        } else if (part == 2 && line == fence) {
            current.markdown = tabs(current.markdown);
            current.html = tabs(current.html);
            out.push_back(current);
            part = 0;
        } else if (part == 1) {
            current.markdown += line + "\n";
        } else if (part == 2) {
            current.html += line + "\n";
        } else if (line.starts_with("#")) {
            // p is the number of hash signs. "## Tabs" gives 2, has a blank there, and leaves
            // "Tabs" as the section. Seven or more signs are no heading.
            std::size_t p = line.find_first_not_of('#');
            if (p != std::string::npos && p <= 6 && line[p] == ' ') section = line.substr(p + 1);
        }
    }
    return out;
}

// Writes one code point as one to four bytes, six bits in each byte after the first. U+00E9 gives
// C3 (C0 | 3) and A9 (80 | 29). Zero and values above 10FFFF become U+FFFD, the replacement
// character, as CommonMark asks.
void append_utf8(std::string& out, unsigned long c) {
    if (c == 0 || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text content of reference HTML: tags removed, entities decoded.
std::string html_text(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            // A tag that never closes takes the rest of the text with it.
            const std::size_t end = html.find('>', i);
            i = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        if (html[i] == '&') {
            const std::size_t end = html.find(';', i);
            // The limit allows at most ten characters between '&' and ';', so a plain ampersand is
            // not paired with a semicolon far behind it.
            if (end != std::string_view::npos && end - i < 12) {
                const std::string_view entity = html.substr(i + 1, end - i - 1);
                static const std::map<std::string_view, std::string_view> kNamed = {
                    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}};
                // A name that is not in the map falls through, and its '&' is copied like any
                // other character.
                if (auto it = kNamed.find(entity); it != kNamed.end()) {
                    out += it->second;
                    i = end + 1;
                    continue;
                }
                if (entity.starts_with("#")) {
                    const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
                    // The digits start after "#" or "#x": "&#x41;" is read as 41 in base 16 and
                    // "&#65;" as 65 in base 10, and both give "A".
                    append_utf8(out, std::stoul(std::string(entity.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
                    i = end + 1;
                    continue;
                }
            }
        }
        out += html[i++];
    }
    return out;
}

// White space runs become one space; none at the ends.
std::string collapsed(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            blank = true;
            continue;
        }
        // A space is written only when another character follows, and never as the first, so " a
        // \n b " becomes "a b".
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Examples whose visible text differs from the reference HTML's text, by reason.
// Raw HTML is shown as text, never interpreted: the reference drops its tags.
const std::set<std::string> kShownAsText = {"HTML blocks", "Raw HTML"};
// Images, and links holding one, show the image's description, which the
// reference keeps in an attribute.
const std::set<std::string> kImageSections = {"Images"};
// These are positions in the file, so they fit only the spec version whose 652 examples the test
// asks for. With another version, all the number sets have to be checked again.
const std::set<int> kImageDescriptions = {517, 520, 531};
// Raw HTML inside other examples, shown as text.
const std::set<int> kRawHtmlText = {21, 31, 201, 308, 309, 344, 475, 476, 477, 491, 494, 524, 536, 642, 643};
// cmark-gfm 0.29 follows an older CommonMark version: an over-long numeric
// reference becomes U+FFFD, and currency signs are not punctuation for
// emphasis.
const std::set<int> kOlderCommonMark = {28, 354};

TEST(MarkdownLayout, CommonMarkExamplesShowTheReferenceText) {
    const std::vector<Example> examples = read_spec_examples();
    // An exact count, because a missing file, a misread fence or another spec version would
    // otherwise shift or skip examples unnoticed.
    ASSERT_EQ(examples.size(), 652u) << "scripts/deps installs the commonmark-spec 0.31.2 module";
    std::vector<int> differing;
    for (const Example& e : examples) {
        const MdLayout layout = layout_markdown(e.markdown, MdStyle{});
        // Both sides are collapsed, since the layout and the HTML break lines in different places
        // and only the words are compared.
        const std::string ours = collapsed(layout_visible_text(layout));
        const std::string reference = collapsed(html_text(e.html));
        // Equality is tested before the exceptions, so an example in one of the sets may match
        // too; the sets excuse a difference and do not demand one.
        if (ours == reference) continue;
        if (kShownAsText.contains(e.section) || kImageSections.contains(e.section) ||
            kImageDescriptions.contains(e.number) || kRawHtmlText.contains(e.number) ||
            kOlderCommonMark.contains(e.number))
            continue;
        // The loop goes on after a failure, so one run lists each example that differs.
        differing.push_back(e.number);
        ADD_FAILURE() << "example " << e.number << " (" << e.section << ")\n" << e.markdown << "ours: "
                      << ours << "\nreference: " << reference;
    }
    EXPECT_TRUE(differing.empty());
}

// --- Pipe tables against cmark-gfm --extension table ------------------------

const char* const kTables[] = {
    "| a | b |\n|---|:-:|\n| 1 | 2 |\n",
    "|left|centre|right|\n|:--|:-:|--:|\n|x|y|z|\n|longer cell|**bold**|`code`|\n",
    "| one |\n| --- |\n| [link](http://a.example) |\n| ~~gone~~ |\n",
    "|a|b|\n|-|-|\n|only one|\n|three|cells|extra|\n",
    "| esc \\| pipe | x |\n|---|---|\n| a \\| b | c |\n",
    "|not|a table|\n|just|lines|\n",
    "| h |\n|---|\n",
};

TEST(MarkdownLayout, PipeTablesShowTheReferenceText) {
    test::TempDir dir;
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        const std::filesystem::path file = dir.write("table.md", table);
        platform::SpawnOptions run;
        // The strikethrough extension is on because one table holds "~~gone~~"; without it the
        // tildes would stay in the reference text.
        run.argv = {"cmark-gfm", "--extension", "table", "--extension", "strikethrough", file.string()};
        run.stdout_mode = platform::StdioMode::Pipe;
        run.stderr_mode = platform::StdioMode::Pipe;
        Result<platform::CapturedRun> html = platform::run_captured(run, std::chrono::seconds(30));
        // A missing or failing cmark-gfm stops the test here, before its output is used as the
        // reference.
        ASSERT_TRUE(html.ok() && html->exit_code == 0) << "scripts/deps installs cmark-gfm";
        const MdLayout layout = layout_markdown(table, MdStyle{});
        EXPECT_EQ(collapsed(layout_visible_text(layout)), collapsed(html_text(html->out)));
        // Text alone would not show whether a table was recognised, so that is compared too. The
        // rows without a delimiter line must not become a table on either side.
        const bool reference_table = html->out.find("<table>") != std::string::npos;
        const bool ours_table = !layout.blocks.empty() && layout.blocks.front().kind == MdBlock::Kind::Table;
        EXPECT_EQ(ours_table, reference_table);
        if (ours_table) {
            // Cutting at the end of the head leaves only the header row's cells to count.
            const std::string head = html->out.substr(0, html->out.find("</thead>"));
            std::size_t header_cells = 0;
            // "<th" is also the start of "<thead>", so a match counts only as "<th>" or, when the
            // cell has an alignment, "<th ". The first table has one of each and gives 2.
            for (std::size_t at = head.find("<th"); at != std::string::npos; at = head.find("<th", at + 1))
                header_cells += head.compare(at, 4, "<th>") == 0 || head.compare(at, 4, "<th ") == 0;
            EXPECT_EQ(layout.blocks.front().columns, header_cells);
        }
    }
}

TEST(MarkdownLayout, TableAlignmentsAndLinks) {
    const MdLayout layout = layout_markdown("|l|c|r|\n|:-|:-:|-:|\n|[a](http://x.example)|b|c|\n", MdStyle{});
    ASSERT_EQ(layout.blocks.size(), 1u);
    const MdBlock& table = layout.blocks[0];
    EXPECT_EQ(table.aligns, (std::vector<MdAlign>{MdAlign::Left, MdAlign::Centre, MdAlign::Right}));
    // Cells lie in one list, row after row with the header first. Two rows of three make six, and
    // cells[3] is the first cell of the body, the one with the link.
    ASSERT_EQ(table.cells.size(), 6u);
    ASSERT_EQ(layout.links, std::vector<std::string>{"http://x.example"});
    EXPECT_EQ(table.cells[3].marks, (std::vector<MdRunMark>{MdRunMark{0, false}}));
}

TEST(MarkdownLayout, ListsQuotesAndRawHtml) {
    // This gives five blocks, in order: the outer item, the inner item, the second item, the quote
    // and the last paragraph. The checks below index them by that order.
    const MdLayout layout = layout_markdown("1. one\n   - inner\n2. two\n\n> quoted\n\n<b>raw</b> *em*\n", MdStyle{});
    std::vector<std::string> markers;
    for (const MdBlock& b : layout.blocks) markers.push_back(b.marker);
    // Bullets are shown as "•" whatever character the source used, and blocks outside a list have
    // an empty marker.
    EXPECT_EQ(markers, (std::vector<std::string>{"1.", "•", "2.", "", ""}));
    EXPECT_EQ(layout.blocks[1].list_depth, 2);
    // The first item of a tight list is not marked, as there is no earlier line of the list for it
    // to sit close to.
    EXPECT_FALSE(layout.blocks[0].is_tight);
    EXPECT_TRUE(layout.blocks[1].is_tight && layout.blocks[2].is_tight) << "a tight list's lines sit close";
    EXPECT_FALSE(layout.blocks[3].is_tight);
    EXPECT_EQ(layout.blocks[3].quote_depth, 1);
    // The tags stay as visible text, while the stars around "em" are gone and show up only as the
    // italic run checked below.
    EXPECT_EQ(collapsed(layout_visible_text(layout)), "one inner two quoted <b>raw</b> em");
    const MdParagraph& last = layout.blocks[4].text;
    EXPECT_TRUE(last.runs.back().italic);
}

TEST(MarkdownLayout, TwoDigitNumbersMoveTheirListRight) {
    const MdLayout wide = layout_markdown("9. a\n10. b\n    - inner\n", MdStyle{});
    ASSERT_EQ(wide.blocks.size(), 3u);
    // The value counts the digits beyond the first in the list's widest number, so "10." gives 1.
    // Item 9 gets it too, to stay in line with item 10, and so does the bullet nested inside.
    for (const MdBlock& b : wide.blocks) EXPECT_EQ(b.marker_digits, 1) << b.marker << " would be cut at the left";
    // Numbers of one digit and plain bullets need no extra room.
    const MdLayout narrow = layout_markdown("1. a\n2. b\n\n- c\n", MdStyle{});
    for (const MdBlock& b : narrow.blocks) EXPECT_EQ(b.marker_digits, 0) << b.marker;
    const MdLayout nested = layout_markdown("- outer\n\n  99. a\n  100. b\n", MdStyle{});
    ASSERT_EQ(nested.blocks.size(), 3u);
    EXPECT_EQ(nested.blocks[0].marker_digits, 0) << "the outer item keeps its place";
    // "100." has two digits beyond the first. The wider inner list does not move the outer item.
    EXPECT_EQ(nested.blocks[2].marker_digits, 2);
}

// --- Drawn in headless frames ----------------------------------------------

struct AnswerWindow {
    // A fixed window that draws one answer through a cache kept between frames, so a test can
    // change the text and draw again.
    ui::HeadlessContext ui;
    MarkdownCache cache;
    std::string text;
    ui::Rect drawn;
    void draw(ui::Frame& f) {
        if (f.begin_area(ui::area("answer").at(ImVec2(20, 20)).sized(ImVec2(600, 640)))) {
            ImGui::PushID("pane 1");
            render_agent_markdown(f, cache, text, MdStyle{});
            ImGui::PopID();
            // The lower edge comes from the cursor after drawing, so this is the height of the
            // answer and not that of the area.
            drawn = {ImVec2(20, 20), ImVec2(620, ImGui::GetCursorScreenPos().y)};
        }
        f.end_area();
    }
    auto drawer() {
        // The callable holds a pointer to this window and reads text anew in each frame, so the
        // window must outlive it.
        return [this](ui::Frame& f) { draw(f); };
    }
};

TEST(CodeBlock, CopyButtonCopiesTheBody) {
    AnswerWindow w;
    w.text = "Run:\n```bash\nls -la\necho done\n```\n";
    for (int i = 0; i < 3; ++i) w.ui.frame(w.drawer());  // the glyph is baked once met
    // The glyph sits at the right end of the code block's header row.
    for (float y = w.drawn.min.y; y < w.drawn.min.y + 80 && w.ui.clipboard().empty(); y += 4)
        for (float x = w.drawn.max.x - 48; x < w.drawn.max.x && w.ui.clipboard().empty(); x += 4)
            w.ui.click(ImVec2(x, y), w.drawer());
    // The copied text has no final line feed, though the block's body ends with one.
    EXPECT_EQ(w.ui.clipboard(), "ls -la\necho done");
}

TEST(Markdown, StreamingTwentyKilobyteAnswerKeepsOneEntryPerSegment) {
    AnswerWindow w;
    std::string full;
    // Each step adds a heading and prose, each tenth a code block and each fifteenth a table, so
    // that all segment kinds occur many times.
    for (int i = 0; full.size() < 20'000; ++i) {
        full += "## Step " + std::to_string(i) + "\nSome **bold** text with `code` and a link http://a.example/" +
                std::to_string(i) + ".\n\n";
        if (i % 10 == 0) full += "```cpp\nint x = " + std::to_string(i) + ";\n```\n";
        if (i % 15 == 0) full += "|a|b|\n|-|-|\n|" + std::to_string(i) + "|y|\n\n";
    }
    // The text grows by 400 bytes a frame and starts out empty. The cuts fall anywhere, also
    // inside a fence, a table or a link.
    for (std::size_t at = 0; at < full.size(); at += 400) {
        w.text = full.substr(0, at);
        w.ui.frame(w.drawer());
    }
    // The loop stops short of the full length, so the whole text is drawn separately.
    w.text = full;
    w.ui.frame(w.drawer());
    w.ui.frame(w.drawer());
    std::string storage;
    // The segments are counted on normalized text, as indented fences would otherwise be counted
    // as prose.
    const std::size_t segments = segment_markdown(normalize_code_fences(full, storage)).size();
    // Entries belong to segments; a grown text replaced them instead of piling up.
    EXPECT_LE(w.cache.entries.size(), 2 * segments + 40);
    // Guards the check above: a small cache would prove nothing if the answer had not been laid
    // out.
    EXPECT_GT(w.drawn.height(), 600);
}

} // namespace
} // namespace qov::markdown_view

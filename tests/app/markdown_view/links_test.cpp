// tests/app/agent/ui/transcript/links_test.cpp
#include "app/src/markdown_view/links.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/src/markdown_view/markdown.hpp"
#include "ui/src/headless.hpp"

namespace qov::markdown_view {
namespace {

struct LinkifyCase {
    const char* name;
    std::string_view input, output;
};
// Where this differs from cmark-gfm's autolink extension: that extension
// also links "www." names and e-mail addresses, keeps a trailing '_' or '~',
// and links addresses right after a letter or '/'; ours needs an http(s)
// scheme, a host check_http_url accepts, and leaves code, autolinks and
// markdown link targets alone in the source text itself.
const LinkifyCase kLinkify[] = {
    {"sentence full stop stays outside", "See https://example.com/a.", "See <https://example.com/a>."},
    {"parentheses around an address", "(see http://example.com/x)", "(see <http://example.com/x>)"},
    {"balanced parentheses stay", "http://en.wiki.org/F_(band)", "<http://en.wiki.org/F_(band)>"},
    {"inside backticks", "`http://example.com` ok", "`http://example.com` ok"},
    {"unclosed backticks leave the rest", "`` http://example.com", "`` http://example.com"},
    {"existing autolink", "<http://example.com>", "<http://example.com>"},
    {"markdown link target", "[x](http://example.com/a)", "[x](http://example.com/a)"},
    {"after a letter", "xhttp://example.com", "xhttp://example.com"},
    {"after a slash", "/http://example.com", "/http://example.com"},
    {"after an at sign", "@http://example.com", "@http://example.com"},
    {"capital scheme kept as written", "HTTPS://Example.com/A", "<HTTPS://Example.com/A>"},
    {"bold bare address unwrapped", "**https://example.com**", "<https://example.com>"},
    {"bold markdown link unwrapped", "__[a](http://x.example)__", "[a](http://x.example)"},
    {"bold with more text keeps markers", "**see https://example.com**", "**see <https://example.com>**"},
    {"no host is not linked", "http:// nothing", "http:// nothing"},
    {"stops at a quote", "\"http://example.com/q\"", "\"<http://example.com/q>\""},
    {"non-ASCII belongs to the address", "http://例え.jp/パス end", "<http://例え.jp/パス> end"},
    {"escaped bracket is not a link", "\\[x](y) http://a.example", "\\[x](y) <http://a.example>"},
    {"two addresses", "http://a.example and http://b.example!", "<http://a.example> and <http://b.example>!"},
};

TEST(Linkify, Cases) {
    for (const LinkifyCase& c : kLinkify) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(*linkify_text(c.input), c.output);
    }
}

TEST(Linkify, FindLinkEnd) {
    // The result is the offset just past the link. Here the nested brackets close at 6 and the
    // nested parentheses at 13, which gives 14.
    EXPECT_EQ(find_link_end("[a [b]](c (d)) z", 0), 14u);
    EXPECT_EQ(find_link_end("[a][ref] z", 0), 8u);
    // A blank between the bracket and the parenthesis means this is no link.
    EXPECT_EQ(find_link_end("[a] (c)", 0), std::nullopt);
    // The escaped bracket at 3 does not end the text; the one at 4 does, and the target closes at
    // 7.
    EXPECT_EQ(find_link_end("[a\\]](c)", 0), 8u);
    EXPECT_EQ(find_link_end("[a](unclosed", 0), std::nullopt);
}

TEST(ShortenLink, KeepsShortAndCutsLongByCharacters) {
    // 72 characters is the longest address that is kept whole.
    EXPECT_EQ(shorten_link(std::string(72, 'a')), std::string(72, 'a'));
    const std::string hundred = "https://" + std::string(92, 'x');
    const std::string shortened = shorten_link(hundred);
    // Of 100 characters the first 52 and the last 16 stay. With the ellipsis that makes 69, so
    // both the host and the end of the path remain readable.
    EXPECT_EQ(shortened, hundred.substr(0, 52) + "…" + hundred.substr(84));
    std::string wide;
    // Each é takes two bytes, so these 80 characters are 160 bytes. Counting bytes would keep only
    // 26 of them in front instead of 52.
    for (int i = 0; i < 80; ++i) wide += "é";
    std::string expected;
    for (int i = 0; i < 52; ++i) expected += "é";
    expected += "…";
    for (int i = 0; i < 16; ++i) expected += "é";
    EXPECT_EQ(shorten_link(wide), expected);
}

// The route depends on the address and also on the Markdown source it was clicked in, because that
// source tells whether the reader saw the real address.
struct RouteCase {
    const char* name;
    std::string_view address, linkified;
    LinkRoute route;
};
// Opening at once takes two things: a local host, and link text that is the address itself. Other
// http(s) addresses ask first, and other schemes or relative paths are blocked. The host has to be
// read as a whole: "127.evil.example" is a name, not a loopback address, and a backslash can count
// as a slash, which makes the host evil.example and not localhost.
const RouteCase kRoutes[] = {
    {"local autolink opens", "http://localhost:8080/", "see <http://localhost:8080/>", LinkRoute::OpenNow},
    {"local shown as its own text opens", "http://127.0.0.1/", "[http://127.0.0.1/](http://127.0.0.1/)", LinkRoute::OpenNow},
    {"local name ending .localhost", "http://app.localhost/", "<http://app.localhost/>", LinkRoute::OpenNow},
    {"local with other text asks", "http://localhost/", "[docs](http://localhost/)", LinkRoute::Confirm},
    {"remote autolink asks", "https://example.com/", "<https://example.com/>", LinkRoute::Confirm},
    {"127 lookalike host asks", "http://127.evil.example/", "<http://127.evil.example/>", LinkRoute::Confirm},
    {"backslash user part asks", "http://evil.example\\@localhost/", "<http://evil.example\\@localhost/>",
     LinkRoute::Confirm},
    {"mail link blocked", "mailto:a@b.example", "[mail](mailto:a@b.example)", LinkRoute::Blocked},
    {"relative link blocked", "docs/readme.md", "[r](docs/readme.md)", LinkRoute::Blocked},
    {"file link blocked", "file:///etc/passwd", "[f](file:///etc/passwd)", LinkRoute::Blocked},
};

TEST(RouteLink, Table) {
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route_link(c.address, c.linkified), c.route);
    }
}

TEST(LinkCard, ClickShowsCardAndEscapeDoesNotOpen) {
    ui::HeadlessContext ui;
    MarkdownCache cache;
    const std::string text = "Read [the docs](https://docs.example/guide) first.";
    std::optional<std::string> status;
    std::optional<std::string> pending;
    ui::Rect block;
    // The card is shown after the area has ended, and pending is read last, so it holds the state
    // after this frame's clicks and keys were handled.
    auto draw = [&](ui::Frame& f) {
        if (f.begin_area(ui::area("answer").at(ImVec2(20, 20)).sized(ImVec2(600, 200)))) {
            render_agent_markdown(f, cache, text, MdStyle{});
            block = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        }
        f.end_area();
        // The message is kept once it has come; later frames that return nothing do not clear it.
        if (auto line = show_link_confirm(f, false)) status = line;
        pending = link_prompt(f).pending;
    };
    // The block's rectangle is known only after it has been drawn, so frames have to run before a
    // click can be aimed.
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_FALSE(block.is_empty());
    // "Read " comes first; the link text follows it on the first line.
    const float y = block.min.y + 8;
    // Where the link's letters fall depends on the font, so the clicks step through the line in 8
    // pixel strides. They stop as soon as an address is pending, or the next one could land on the
    // open card.
    for (float x = block.min.x + 60; x < block.min.x + 200 && !pending; x += 8) ui.click(ImVec2(x, y), draw);
    ASSERT_EQ(pending, "https://docs.example/guide");
    EXPECT_FALSE(status);
    // Escape has to do both: report that nothing was opened, and clear the pending address.
    ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, draw);
    EXPECT_EQ(status, "Link not opened");
    EXPECT_FALSE(pending);
}

TEST(LinkCard, CopyLinkCopiesTheFullAddress) {
    ui::HeadlessContext ui;
    ui::Rect card;
    std::optional<std::string> status;
    bool seeded = false;
    auto draw = [&](ui::Frame& f) {
        // The address is set in the first frame only. Setting it in each frame would bring the
        // card back after a button had closed it.
        if (!seeded) link_prompt(f).pending = "https://example.com/a/very/long/path", seeded = true;
        if (auto line = show_link_confirm(f, true)) status = line;
        card = f.area_rect("link_confirm_card");
    };
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_FALSE(card.is_empty());
    // The button row ends the card: "Open in browser", then "Copy link".
    const float row_y = card.max.y - 16 - 13;
    // The scan starts 160 pixels in, to pass the first button, and ends with the first message, so
    // one button press is tested.
    for (float x = card.min.x + 160; x < card.min.x + 260 && !status; x += 10) ui.click(ImVec2(x, row_y), draw);
    EXPECT_EQ(status, "Link copied");
    // The clipboard gets the pending address itself, not a shortened form of it.
    EXPECT_EQ(ui.clipboard(), "https://example.com/a/very/long/path");
}

} // namespace
} // namespace qov::markdown_view

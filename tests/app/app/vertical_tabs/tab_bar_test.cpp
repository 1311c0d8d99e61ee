// tests/app/app/vertical_tabs/tab_bar_test.cpp
#include "app/src/app/vertical_tabs/tab_bar.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/src/app/tab_ops.hpp"
#include "app/src/app/vertical_tabs/rows.hpp"
#include "app/src/core/directories.hpp"
#include "platform/src/text.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

using records::Density;
using records::TabInfo;
using records::TabSettings;
using records::ViewAs;

// Fields not given here keep TabRow's defaults: no status, no activity, no failure, and a pane
// count that draws no badge. Tests set what they need on the result.
TabRow row(std::string title, std::string directory, std::optional<std::string> branch = std::nullopt, bool agent = false) {
    TabRow r;
    r.title = std::move(title);
    r.directory = std::move(directory);
    r.branch = std::move(branch);
    r.is_agent = agent;
    return r;
}

TEST(TabBarFilter, MatchesTheJoinedTextInAnyCase) {
    struct Case {
        const char* query;
        bool matches;
    };
    // The searched text is the title, directory and branch joined by blanks, roughly "cargo build
    // ~/src/izmir straße" once lower-cased. A query may run across a joint, as "build ~/src" does,
    // but it must match one unbroken piece: in "~/src straße" the "/izmir" in between is skipped,
    // so it fails.
    const TabRow r = row("cargo BUILD", "~/src/İzmir", "straße");
    for (const Case& c : std::initializer_list<Case>{
             {"", true},
             {"build", true},
             {"build ~/src", true},   // a blank across the title's end and the directory's start
             {"İZMIR", true},         // dotted capital I lower-cased in full on both sides
             {"STRAßE", true},
             {"strasse", false},      // lower-casing does not fold ß
             {"~/src straße", false}, // not adjacent in the joined text
             {"deploy", false},
         })
        EXPECT_EQ(tab_row_matches(r, platform::lower_unicode(c.query)), c.matches) << c.query;
}

TEST(TabBarFilter, SectionsShowHeadersOnlyWithAnAgent) {
    const std::vector<TabRow> terminals{row("a", "~"), row("b", "~")};
    // An empty query keeps all rows, so this checks the headers rule without any filtering.
    TabSections s = tab_sections(terminals, "");
    EXPECT_FALSE(s.headers);
    EXPECT_EQ(s.terminals.size(), 2u);
    // The agent stands between the two terminals, so splitting the list has to close the gap
    // without swapping t1 and t2. The lists are named locals because the sections' entries are
    // read through pointers.
    const std::vector<TabRow> mixed{row("t1", "~"), row("agent one", "~", std::nullopt, true), row("t2", "~")};
    s = tab_sections(mixed, "");
    EXPECT_TRUE(s.headers);
    ASSERT_EQ(s.agents.size(), 1u);
    EXPECT_EQ(s.agents[0]->title, "agent one");
    EXPECT_EQ(s.terminals.size(), 2u);
    EXPECT_EQ(s.terminals[1]->title, "t2") << "order kept";
    // Just the agent's title contains the word, so both terminals drop out while the headers stay.
    s = tab_sections(mixed, "agent");
    EXPECT_TRUE(s.headers);
    EXPECT_TRUE(s.terminals.empty()) << "agents only: the terminal section draws nothing";
    s = tab_sections(mixed, "nothing at all");
    // The headers follow the rows that pass the filter: the list does hold an agent, but it was
    // filtered out.
    EXPECT_TRUE(s.agents.empty() && s.terminals.empty() && !s.headers);
}

TEST(TabRowLayout, TitlesSubtitlesAndBadge) {
    TabSettings settings;
    TabRow r = row("a very long command line that goes on", "~/projects/qov");
    // The last argument says whether the row is hovered. An unhovered title may have 24
    // characters, the ellipsis included, so 23 are kept: the cut falls after "lin" in "line".
    RowLayout l = tab_row_layout(r, settings, false);
    EXPECT_EQ(l.max_title_chars, 24u);
    EXPECT_EQ(l.title, "a very long command lin…");
    EXPECT_EQ(l.badge_width, 0) << "a tab's only pane";
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].text, "~/projects/qov") << "branch choice without a branch shows the directory";
    EXPECT_EQ(l.line_offsets, std::vector<float>{9});
    // Hovering takes 4 characters from the title, 24 to 20. The badge tested below takes another
    // 4, so a hovered row with a badge is left with 16.
    EXPECT_EQ(tab_row_layout(r, settings, true).max_title_chars, 20u);

    settings.primary_info = TabInfo::Branch;
    EXPECT_EQ(tab_row_layout(r, settings, false).title, "~/projects/qov") << "the title falls back too";

    r.pane_count = 2;
    EXPECT_EQ(tab_row_layout(r, settings, false).badge_width, 20) << "panes view marks the rows of one tab too";
    settings.view_as = ViewAs::Tabs;
    r.pane_count = 9;
    // Nine is the last count with one digit and keeps the width of 20. Ten needs a second digit
    // and widens the badge to 26, while the title's limit stays at 20 for both.
    EXPECT_EQ(tab_row_layout(r, settings, false).badge_width, 20);
    EXPECT_EQ(tab_row_layout(r, settings, true).max_title_chars, 16u);
    r.pane_count = 10;
    l = tab_row_layout(r, settings, false);
    EXPECT_EQ(l.badge_width, 26);
    EXPECT_EQ(l.max_title_chars, 20u);

    // Starts again from the defaults, dropping the branch title and the tabs view set above. The
    // row itself keeps its pane count of 10.
    settings = TabSettings{};
    settings.density = Density::Expanded;
    l = tab_row_layout(r, settings, false);
    // Without a branch the first line falls back to the directory, which is also what the second
    // line would show. One line is left, at 14 instead of the compact layout's 9.
    ASSERT_EQ(l.lines.size(), 1u) << "line 2 would repeat line 1";
    EXPECT_EQ(l.line_offsets, std::vector<float>{14});
    r.branch = "main";
    r.status = "Working…";
    r.activity = 1;
    // With a status there are three candidates for two lines. The status takes the first and
    // pushes the branch to the second, and the directory is not shown.
    l = tab_row_layout(r, settings, false);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[0].text, "Working…");
    EXPECT_EQ(l.lines[0].ink, RowInk::Blue);
    EXPECT_EQ(l.lines[1].text, "main");
    EXPECT_EQ(l.lines[1].ink, RowInk::SecondLine);
    EXPECT_EQ(l.line_offsets, (std::vector<float>{0, 14}));
    // Without the status the branch moves up to the first line and the directory returns below it.
    r.status.reset();
    l = tab_row_layout(r, settings, true);
    EXPECT_EQ(l.lines[0].text, "main");
    EXPECT_EQ(l.lines[1].text, "~/projects/qov") << "the directory under a branch";
    r.directory = std::string(40, 'd');
    // size() counts bytes, and the ellipsis takes 3 of them in UTF-8. So 23 + 3 bytes are 24
    // characters, and 29 + 3 in the unhovered row are 30.
    EXPECT_EQ(tab_row_layout(r, settings, true).lines[1].text.size(), 23u + 3) << "24 characters when hovered";
    EXPECT_EQ(tab_row_layout(r, settings, false).lines[1].text.size(), 29u + 3);
}

TEST(TabRowLayout, LeadingMarks) {
    struct Case {
        std::uint8_t activity;
        bool failed;
        LeadMark mark;
    };
    // Activity is looked at before the failure: 2 gives the dot with or without a failed command,
    // 1 hides the triangle, and the triangle shows at 0 alone.
    for (const Case& c : std::initializer_list<Case>{{0, false, LeadMark::None},
                                                     {0, true, LeadMark::FailedTriangle},
                                                     {1, true, LeadMark::None},
                                                     {2, true, LeadMark::ApprovalDot},
                                                     {2, false, LeadMark::ApprovalDot}}) {
        TabRow r = row("x", "~", std::nullopt, true);
        r.activity = c.activity;
        r.last_failed = c.failed;
        const RowLayout l = tab_row_layout(r, TabSettings{}, false);
        // The cast makes a failure message print the number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(l.mark, c.mark) << int(c.activity) << c.failed;
        // The title moves right by 15 just when a mark is drawn, so an unmarked row has no gap in
        // front of its title.
        EXPECT_EQ(l.title_indent, c.mark == LeadMark::None ? 0 : 15);
    }
}

TEST(TabRowLayout, ColourProductsRoundAndClamp) {
    const pane::Rgba c{200, 101, 51, 255};
    // Either flag alone gives half of all four channels, alpha included: 101 becomes 50.5 and
    // rounds to 51, and 255 becomes 127.5 and rounds to 128. With neither flag the factor is 0.18,
    // where 101 gives 18.18, so 18, and 255 gives 45.9, so 46.
    EXPECT_EQ(coloured_row_fill(c, true, false), (pane::Rgba{100, 51, 26, 128}));
    EXPECT_EQ(coloured_row_fill(c, false, true), (pane::Rgba{100, 51, 26, 128}));
    EXPECT_EQ(coloured_row_fill(c, false, false), (pane::Rgba{36, 18, 9, 46}));
    // Here the factor is 0.75: 101 gives 75.75, so 76, and 255 gives 191.25, so 191.
    EXPECT_EQ(coloured_row_outline(c), (pane::Rgba{150, 76, 38, 191}));
    // 255 times 1.5 is 382.5, which would not fit a byte and is held at 255.
    EXPECT_EQ(scale_colour(pane::Rgba{255, 255, 255, 255}, 1.5f), (pane::Rgba{255, 255, 255, 255}));
}

TEST(TabRowPointer, FirstMatchWins) {
    using Kind = TabBarAction::Kind;
    // The tab index and pane id differ, so an action that mixed them up would fail the checks
    // below.
    TabRow r = row("x", "~");
    r.tab_index = 3;
    r.pane_id = 7;
    const ImVec2 menu(212, 40);
    struct Case {
        RowPointer p;
        bool selected;
        Kind kind;
    };
    // A double click arrives with primary_clicked set too, so Rename has to be tested before
    // Select. The cases that leave has_close out rely on its default being true: with a close
    // button, a plain click in its square must not select the row.
    for (const Case& c : std::initializer_list<Case>{
             {{.close_clicked = true}, false, Kind::Close},
             {{.in_close_square = true, .primary_clicked = true}, false, Kind::NoAction},
             {{.double_clicked = true, .primary_clicked = true}, false, Kind::Rename},
             {{.double_clicked = true, .primary_clicked = true}, true, Kind::Rename},
             {{.secondary_clicked = true}, false, Kind::OpenSessionMenu},
             {{.middle_clicked = true}, true, Kind::Close},
             {{.primary_clicked = true}, false, Kind::Select},
             {{.primary_clicked = true}, true, Kind::NoAction},
             // Without a close button the square is part of the row, but a
             // double click there does not rename.
             {{.has_close = false, .in_close_square = true, .double_clicked = true, .primary_clicked = true}, false,
              Kind::Select},
             {{.has_close = false, .in_close_square = true, .middle_clicked = true}, false, Kind::Close},
             {{.has_close = false, .in_close_square = true, .secondary_clicked = true}, false, Kind::OpenSessionMenu},
         }) {
        // The row is shared by all cases, so the flag is written for each one instead of being
        // left from the case before.
        r.focused = c.selected;
        const TabBarAction a = row_pointer_action(r, c.p, menu);
        EXPECT_EQ(a.kind, c.kind);
        if (a.kind == Kind::Select) EXPECT_EQ(a.tab_index, 3u);
        if (a.kind == Kind::OpenSessionMenu) EXPECT_EQ(a.position.x, 212);
        // An action that does something names its pane. For NoAction the ids have no meaning and
        // are not compared.
        if (a.kind != Kind::NoAction) EXPECT_EQ(a.pane_id, 7u);
    }
}

TEST(TabBarOptions, ClosingRule) {
    // The arguments are Escape, a click, whether the pointer is inside the panel, and whether the
    // click was on the panel's button. Escape closes even with the pointer inside. The button is
    // left out of the click rule because it toggles the panel itself, and both together would undo
    // each other.
    EXPECT_TRUE(options_panel_closes(true, false, true, false)) << "Escape";
    EXPECT_TRUE(options_panel_closes(false, true, false, false)) << "a click outside";
    EXPECT_FALSE(options_panel_closes(false, true, true, false)) << "a click inside";
    EXPECT_FALSE(options_panel_closes(false, true, false, true)) << "the button's own click";
}

} // namespace
} // namespace qov::app

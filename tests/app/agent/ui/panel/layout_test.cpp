// tests/app/agent/ui/panel/layout_test.cpp
#include "app/src/agent/ui/panel/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qov::agent::ui::panel {
namespace {

// A panel whose input area below the transcript end is 20 + 30 + 34 + 32.
PanelMetrics metrics_for(const Box& panel) {
    PanelMetrics m;
    m.top = panel.top + kHeaderHeight;
    // The hint and the input supply 20 and 34 of the 116 px; the other 30 and 32 are added by the
    // layout itself. Changing either value here shifts the fixed numbers in the tests below.
    m.hint_h = 20;
    m.input_h = 34;
    return m;
}

TEST(AgentPanelLayout, PlanSplitsTheWidthFromSixHundredFortyPixels) {
    struct Case {
        float width;
        bool plan;
        float transcript_w;
    };
    // The split begins at exactly 640, where both sides get 320. It is not an even split at larger
    // widths: at 1000 the plan gets 480 and the transcript 520.
    for (const Case c : {Case{639, false, 639}, Case{640, true, 320}, Case{1000, true, 520}}) {
        // The left edge is at 100 so that a layout mistaking the right edge for the width would
        // fail.
        const Box panel{100, 0, 100 + c.width, 700};
        PanelMetrics m = metrics_for(panel);
        m.plan_wanted = true;
        m.details_wanted = true;  // a plan always wins over the run details
        const PanelLayout l = agent_panel_layout(panel, m);
        EXPECT_EQ(l.plan.has_value(), c.plan) << c.width;
        // At 639 px the plan does not fit, yet the details stay hidden, although that width is
        // enough for them when no plan is wanted.
        EXPECT_FALSE(l.details.has_value()) << c.width;
        EXPECT_FLOAT_EQ(l.transcript.width(), c.transcript_w) << c.width;
        if (l.plan) EXPECT_FLOAT_EQ(l.plan->width(), c.width - c.transcript_w) << c.width;
    }
}

TEST(AgentPanelLayout, RunDetailsFromFiveHundredFiftyTwoPixelsWhileTheTranscriptHasItems) {
    struct Case {
        float width;
        bool blocked;
        bool shown;
    };
    // The last case is wide enough at 900 px, so its hidden details are due to details_blocked
    // alone.
    for (const Case c : {Case{551, false, false}, Case{552, false, true}, Case{900, true, false}}) {
        const Box panel{0, 0, c.width, 600};
        PanelMetrics m = metrics_for(panel);
        m.details_wanted = true;
        m.details_blocked = c.blocked;
        const PanelLayout l = agent_panel_layout(panel, m);
        // This has to be an ASSERT, because the next block dereferences l.details.
        ASSERT_EQ(l.details.has_value(), c.shown) << c.width;
        if (c.shown) {
            // The details column is 232 px wide at the right edge, starts one pixel below the 34
            // px header and ends level with the transcript, whose right edge moves in to meet it.
            EXPECT_EQ(*l.details, (Box{c.width - 232, 35, c.width, l.transcript.bottom}));
            EXPECT_FLOAT_EQ(l.transcript.right, c.width - 232);
        }
    }
}

TEST(AgentPanelLayout, BannerFitsAtOneHundredFiftyPixelsButTheCardDoesNot) {
    // The transcript end lies 150 px below the header's bottom edge.
    const Box panel{0, 0, 800, 34 + 150 + 116};
    PanelMetrics m = metrics_for(panel);
    m.banner_h = kBannerHeight;
    m.card_h = kCardHeight;
    const PanelLayout l = agent_panel_layout(panel, m);
    // The 116 px of input area are taken off the bottom first: 300 - 116 = 184. The status row
    // then begins at that line and is 30 px high.
    EXPECT_FLOAT_EQ(l.transcript_end, 34 + 150);
    ASSERT_TRUE(l.banner.has_value());
    EXPECT_FALSE(l.card.has_value());
    // The banner leaves the transcript 115 of the 150 px; a card would have to come out of that
    // remainder, so it is given up.
    EXPECT_FLOAT_EQ(l.transcript.height(), 115);
    EXPECT_EQ(l.status, (Box{0, 184, 800, 214}));

    // With room for both the card sits above the banner.
    const Box tall{0, 0, 800, 800};
    PanelMetrics mt = metrics_for(tall);
    mt.banner_h = kBannerHeight;
    mt.card_h = kCardHeight;
    const PanelLayout both = agent_panel_layout(tall, mt);
    ASSERT_TRUE(both.banner && both.card);
    EXPECT_FLOAT_EQ(both.card->bottom, both.banner->top);
    EXPECT_FLOAT_EQ(both.transcript.bottom, both.card->top);
}

TEST(AgentPanelLayout, ShortAndUpsideDownPanelsStayInsideThePanel) {
    // The first panel is 60 px high, less than the 116 px the input area asks for; the second has
    // its bottom edge above its top.
    for (const Box panel : {Box{0, 0, 300, 60}, Box{0, 100, 300, 50}}) {
        PanelMetrics m = metrics_for(panel);
        const PanelLayout l = agent_panel_layout(panel, m);
        EXPECT_GE(l.transcript.height(), 0);
        EXPECT_GE(l.status.top, panel.top);
        // For the upside-down panel the bound becomes its top, 100, so together with the check
        // above the status row must collapse onto that line.
        EXPECT_LE(l.status.bottom, std::max(panel.top, panel.bottom));
    }
}

TEST(AgentInputHeight, GrowsToTenRowsThenKeepsTheTranscriptEightyPixels) {
    const Box panel{0, 0, 800, 900};
    const float row = 16;
    // Empty text still gets one row: 16 + 18 px of padding = 34. Three rows give 66, and twelve
    // are held at ten rows, 178.
    EXPECT_FLOAT_EQ(agent_input_height(panel, false, 0, row, 0, 0), 34);
    EXPECT_FLOAT_EQ(agent_input_height(panel, false, 3 * row, row, 0, 0), 3 * row + 18);
    EXPECT_FLOAT_EQ(agent_input_height(panel, false, 12 * row, row, 0, 0), 10 * row + 18);
    // A text height that is not a number must still give a finite box, since a NaN would spread
    // into each box computed from it.
    EXPECT_FLOAT_EQ(agent_input_height(panel, false, std::nanf(""), row, 0, 0), 52);
    EXPECT_FLOAT_EQ(agent_input_height(panel, true, 0, row, 0, 0), 148);
    const Box small{0, 0, 800, 300};  // cap = 265 - 4 - 80 - 62 = 119
    // The 148 px wanted in the tall panel exceed the cap of 119, so the cap wins.
    EXPECT_FLOAT_EQ(agent_input_height(small, true, 0, row, 0, 0), 119);
    // Here the cap is below zero, 115 - 4 - 80 - 62 = -31, even before the extra 20 is considered.
    // The one-row minimum of 34 then takes precedence over the transcript's 80 px.
    const Box tiny{0, 0, 800, 150};
    EXPECT_FLOAT_EQ(agent_input_height(tiny, true, 0, row, 20, 0), 34);
}

// The comparisons are strict, so boxes that merely share an edge do not overlap.
bool overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool inside(const Box& a, const Box& panel) {
    return a.left >= panel.left && a.right <= panel.right && a.top >= panel.top && a.bottom <= panel.bottom;
}

// The header's Esc hint, title and icons at the widths the window gives the
// view (240 with "Review changes" open in the default window): never on top
// of each other, and given up in their order.
TEST(AgentPanelLayout, TheHeaderGivesUpPiecesInOrderAndNothingOverlaps) {
    struct Case {
        float width, title;
        bool label, marks, title_whole;
    };
    // The Esc label goes first, at 320 px; the marks follow at 240, where the title is also cut. A
    // long title has the same effect as a narrow panel: 600 px of title in a 700 px panel costs
    // both pieces and is still cut.
    for (const Case c : {Case{240, 140, false, false, false}, Case{320, 120, false, true, true},
                         Case{480, 140, true, true, true}, Case{700, 140, true, true, true},
                         Case{700, 600, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << " px, title " << c.title);
        // The offset of 50 and 10 catches positions computed from the window's origin instead of
        // the panel's.
        const Box panel{50, 10, 50 + c.width, 480};
        const HeaderLayout h = agent_header_layout(panel, c.title);
        EXPECT_EQ(h.esc_label, c.label);
        EXPECT_EQ(h.marks.has_value(), c.marks);
        ASSERT_TRUE(h.title) << "the title is cut, not dropped, at these widths";
        EXPECT_EQ(h.title_room >= c.title, c.title_whole);
        std::vector<Box> pieces{h.esc, *h.title, h.info};
        if (h.marks) pieces.push_back(*h.marks);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(inside(pieces[i], panel)) << i;
            for (std::size_t j = i + 1; j < pieces.size(); ++j) EXPECT_FALSE(overlap(pieces[i], pieces[j])) << i << ", " << j;
        }
    }
    // Room for the centred title: it sits in the middle.
    const HeaderLayout wide = agent_header_layout(Box{0, 0, 1000, 480}, 140);
    // What is centred is the title with a 14 px slot before it, 154 px together. In a 1000 px
    // panel the pair starts at 423 and the text at 437.
    EXPECT_FLOAT_EQ(wide.title_start - 14 + (140 + 14) / 2, 500);
    EXPECT_FALSE(agent_header_layout(Box{0, 0, 120, 480}, 140).title) << "no room for even a cut title";
}

} // namespace
} // namespace qov::agent::ui::panel

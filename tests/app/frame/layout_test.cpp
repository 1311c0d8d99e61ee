// tests/app/frame/layout_test.cpp
#include <gtest/gtest.h>

#include <optional>

#include "app/src/app/frame/layout.hpp"

namespace qov::app {
namespace {

// Checks the pure geometry of the window's central area: which columns appear at a given width and
// options, how wide they are, where the details card sits over a pane, and what a dragged divider
// stores. Each test builds a rectangle and options, calls the layout function directly and
// compares the rectangles or numbers it returns, with no window or frame. A column that is left
// out is an empty optional, and the width helper keeps that apart from a width of zero.
std::optional<float> width(const std::optional<pane::Rect>& r) {
    if (!r) return std::nullopt;
    return r->max_x - r->min_x;
}

// The rectangle's values run min x, min y, max x, max y, so the height is added to the top edge of
// 40; x starts at 0, which makes w both the right edge and the width.
pane::Rect area(float w, float h = 600) { return pane::Rect{0, 40, w, 40 + h}; }

TEST(CentralLayout, ColumnWidthsAtTheThresholds) {
    struct Case {
        const char* name;
        float w;
        LayoutOptions options;
        // An empty value expects the column to be absent, so a row pins down which columns exist
        // as well as their widths.
        std::optional<float> sidebar, tools, drive, panes, review;
    };
    // tools_width is not set here and keeps its default; the rows that expect 290 rest on that
    // default.
    auto opts = [](ReviewMode mode, bool tab_bar, bool tools, bool drive, float fraction = 0.72f) {
        LayoutOptions o;
        o.mode = mode, o.tab_bar = tab_bar, o.tools = tools, o.drive_editor = drive, o.review_fraction = fraction;
        return o;
    };
    // Rows come in pairs around a threshold, and the widths in a row add up to w. At 800 with the
    // tab bar, 800 − 250 leaves 550, enough for tools at 200, and 350 remain; an editor of 280
    // would leave the panes only 70, so it takes all 350 and the panes go. At 1000 the same
    // options leave 180 beside the editor, and the panes stay. In a split, 0.72 of 500 is 360,
    // which is raised to 380 and leaves 120 for the panes.
    const Case kCases[] = {
        {"299 wide: no tab bar", 299, opts(ReviewMode::None, true, false, false), {}, {}, {}, 299, {}},
        {"300 wide: tab bar 180", 300, opts(ReviewMode::None, true, false, false), 180, {}, {}, 120, {}},
        {"610 wide: tab bar 250", 610, opts(ReviewMode::None, true, false, false), 250, {}, {}, 360, {}},
        {"400 wide: tab bar 180", 400, opts(ReviewMode::None, true, false, false), 180, {}, {}, 220, {}},
        {"519 left: no tools, the drive editor fits", 519, opts(ReviewMode::None, false, true, true), {}, {}, 280, 239, {}},
        {"520 left: tools at their floor 200", 520, opts(ReviewMode::None, false, true, false), {}, 200, {}, 320, {}},
        {"1000 wide: tools 290", 1000, opts(ReviewMode::None, false, true, false), {}, 290, {}, 710, {}},
        {"1000 wide, tab bar: the editor beside the panes", 1000, opts(ReviewMode::None, true, true, true), 250, 290, 280, 180, {}},
        {"800 wide, tab bar: tools at their floor, the editor in the panes' place", 800,
         opts(ReviewMode::None, true, true, true), 250, 200, 350, {}, {}},
        {"the panes' place in a split too", 800, opts(ReviewMode::Split, true, true, true), 250, 200, 350, {}, {}},
        {"split below 500: review takes the rest", 499, opts(ReviewMode::Split, false, false, false), {}, {}, {}, {}, 499},
        {"split, fraction 0: review 380", 800, opts(ReviewMode::Split, false, false, false, 0), {}, {}, {}, 420, 380},
        {"split at 500: review min(380, 380)", 500, opts(ReviewMode::Split, false, false, false), {}, {}, {}, 120, 380},
        {"split, fraction 0.72 of 1000", 1000, opts(ReviewMode::Split, false, false, false), {}, {}, {}, 280, 720},
        {"full ignores the flags", 1000, opts(ReviewMode::Full, true, true, true), {}, {}, {}, {}, 1000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CentralLayout layout = central_layout(area(c.w), c.options);
        EXPECT_EQ(width(layout.sidebar_rect), c.sidebar);
        EXPECT_EQ(width(layout.tools_rect), c.tools);
        EXPECT_EQ(width(layout.drive_editor_rect), c.drive);
        EXPECT_EQ(width(layout.panes_rect), c.panes);
        EXPECT_EQ(width(layout.review_rect), c.review);
    }
}

// A tools column dragged wide gives way to an open editor, down to its
// floor, so that the panes keep their room beside it.
TEST(CentralLayout, AnOpenEditorNarrowsAWideToolsColumn) {
    // The sum behind the numbers: 1000 − 250 for the tab bar leaves 750, and taking off 280 for
    // the editor and 120 for the panes leaves 350 for tools, less than the 420 asked for.
    LayoutOptions o;
    o.tab_bar = o.tools = o.drive_editor = true;
    o.tools_width = 420;
    const CentralLayout open = central_layout(area(1000), o);
    EXPECT_EQ(width(open.tools_rect), 350);
    EXPECT_EQ(width(open.drive_editor_rect), 280);
    EXPECT_EQ(width(open.panes_rect), 120);
    // The same options are laid out again with only the editor flag changed, which shows that the
    // narrowing happens in the result and does not touch tools_width.
    o.drive_editor = false;
    EXPECT_EQ(width(central_layout(area(1000), o).tools_rect), 420) << "the stored width comes back once it is closed";
}

TEST(CentralLayout, ColumnsAreLaidLeftToRightOverTheFullHeight) {
    LayoutOptions o;
    o.mode = ReviewMode::Split, o.tab_bar = true, o.tools = true;
    const CentralLayout layout = central_layout(pane::Rect{10, 40, 1610, 700}, o);
    // Stops the test if a column is missing, because the lines below dereference all four.
    ASSERT_TRUE(layout.sidebar_rect && layout.tools_rect && layout.panes_rect && layout.review_rect);
    // The area starts at x 10, not 0, so a column placed without adding the area's left edge would
    // be caught; shared edges mean no gap or overlap between neighbours.
    EXPECT_EQ(layout.sidebar_rect->min_x, 10);
    EXPECT_EQ(layout.tools_rect->min_x, layout.sidebar_rect->max_x);
    EXPECT_EQ(layout.panes_rect->min_x, layout.tools_rect->max_x);
    EXPECT_EQ(layout.panes_rect->max_x, layout.review_rect->min_x);
    EXPECT_EQ(layout.review_rect->max_x, 1610);
    for (const pane::Rect& r : {*layout.sidebar_rect, *layout.tools_rect, *layout.panes_rect, *layout.review_rect}) {
        EXPECT_EQ(r.min_y, 40);
        EXPECT_EQ(r.max_y, 700);
    }
}

TEST(CentralLayout, EmptyAreaPlacesNothing) {
    LayoutOptions o;
    o.tab_bar = o.tools = true;
    // Zero width, zero height and a negative width are each enough to leave out the columns, even
    // with their flags on.
    for (const pane::Rect& r : {pane::Rect{0, 0, 0, 500}, pane::Rect{0, 0, 800, 0}, pane::Rect{0, 0, -5, 500}}) {
        const CentralLayout layout = central_layout(r, o);
        EXPECT_FALSE(layout.sidebar_rect || layout.tools_rect || layout.panes_rect || layout.review_rect);
    }
}

TEST(DetailsCard, PlacedOnlyBesideAWideEnoughPane) {
    EXPECT_TRUE(details_card_rect(pane::Rect{0, 40, 310, 680}, DetailsCardPane::Terminal))
        << "a pane as wide as the card holds it";
    EXPECT_FALSE(details_card_rect(pane::Rect{0, 40, 309, 680}, DetailsCardPane::Terminal));
    EXPECT_FALSE(details_card_rect(pane::Rect{0, 40, 0, 680}, DetailsCardPane::Terminal));
    // The card is 310 wide and flush with the pane's right edge: 730 − 310 = 420.
    const std::optional<pane::Rect> terminal = details_card_rect(pane::Rect{100, 40, 730, 680}, DetailsCardPane::Terminal);
    ASSERT_TRUE(terminal);
    EXPECT_FLOAT_EQ(terminal->min_x, 420);
    EXPECT_FLOAT_EQ(terminal->min_y, 40);
    // Same pane, but the agent header takes 35 off the top: 40 + 35 = 75. The pane further down is
    // only 20 high, less than that header.
    const std::optional<pane::Rect> agent = details_card_rect(pane::Rect{100, 40, 730, 680}, DetailsCardPane::Agent);
    ASSERT_TRUE(agent);
    EXPECT_FLOAT_EQ(agent->min_y, 75) << "below the agent pane's header";
    EXPECT_FALSE(details_card_rect(pane::Rect{0, 40, 900, 60}, DetailsCardPane::Agent))
        << "a header taller than the pane leaves nothing";
}

// The first argument is the divider's position as a share of the width, from the left. Tools lie
// left of their divider, so 0.88 × 900 = 792 is capped at 580. At 300 wide the cap would be
// negative, and the floor of 200 wins. The review lies right of its divider, so its share is one
// minus the position, held between 0.25 and 0.85: 0.12 gives 0.88, cut to 0.85.
TEST(DividerDrags, StoredWidthAndShare) {
    EXPECT_FLOAT_EQ(tools_width_from_drag(0.88f, 900), 580);  // 900 − 320
    EXPECT_FLOAT_EQ(tools_width_from_drag(0.12f, 900), 200);  // the floor beats 108
    EXPECT_FLOAT_EQ(tools_width_from_drag(0.5f, 900), 450);
    EXPECT_FLOAT_EQ(tools_width_from_drag(0.5f, 300), 200);   // narrow: the floor still holds
    EXPECT_FLOAT_EQ(review_split_from_drag(0.12f), 0.85f);
    EXPECT_FLOAT_EQ(review_split_from_drag(0.88f), 0.25f);
    EXPECT_FLOAT_EQ(review_split_from_drag(0.4f), 0.6f);
}

} // namespace
} // namespace qov::app

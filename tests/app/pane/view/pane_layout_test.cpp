// tests/app/pane/view/pane_layout_test.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/app/pane_tree.hpp"

namespace qov::pane::view {
namespace {

// Pins the pixel arithmetic of a pane's layout with worked numbers: split halves, close button,
// bottom zone, card titles and pill colours. Rectangles go through one helper that compares edge
// by edge, so a failure names the edge that moved, and EXPECT_FLOAT_EQ absorbs the rounding of
// ratios such as 0.12f. Tables run under SCOPED_TRACE, which adds the failing row to the message.
// The tests share no state.
void expect_rect(const Rect& r, float min_x, float min_y, float max_x, float max_y) {
    EXPECT_FLOAT_EQ(r.min_x, min_x);
    EXPECT_FLOAT_EQ(r.min_y, min_y);
    EXPECT_FLOAT_EQ(r.max_x, max_x);
    EXPECT_FLOAT_EQ(r.max_y, max_y);
}

TEST(PaneLayout, SplitGeometry) {
    struct Case {
        const char* name;
        Rect rect;
        SplitDir dir;
        float ratio;
        float position;
        Rect first, second;
    };
    // The divider lies at min + ratio * extent on the split axis, and each half stops 0.5 short of
    // it, leaving a gap of 1: 100 + 0.12 * 1000 = 220 gives 219.5 and 220.5. The ratios come in
    // already at their clamps.
    const Case kCases[] = {
        {"side by side at a half of 1000 from 0", {0, 0, 1000, 600}, SplitDir::Right, 0.5f, 500,
         {0, 0, 499.5f, 600}, {500.5f, 0, 1000, 600}},
        {"stacked at a half, offset area", {200, 40, 800, 640}, SplitDir::Down, 0.5f, 340,
         {200, 40, 800, 339.5f}, {200, 340.5f, 800, 640}},
        {"dragged to the left clamp", {100, 0, 1100, 500}, SplitDir::Right, 0.12f, 220,
         {100, 0, 219.5f, 500}, {220.5f, 0, 1100, 500}},
        {"dragged to the bottom clamp", {0, 100, 400, 600}, SplitDir::Down, 0.88f, 540,
         {0, 100, 400, 539.5f}, {0, 540.5f, 400, 600}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const SplitRects s = split_rects(c.rect, c.dir, c.ratio);
        EXPECT_FLOAT_EQ(s.position, c.position);
        expect_rect(s.first, c.first.min_x, c.first.min_y, c.first.max_x, c.first.max_y);
        expect_rect(s.second, c.second.min_x, c.second.min_y, c.second.max_x, c.second.max_y);
    }
    SCOPED_TRACE("strips");
    // The strip reaches 3.5 to each side of the divider, 500 giving 496.5 to 503.5, and spans the
    // whole area on the other axis.
    expect_rect(divider_strip({0, 40, 1000, 640}, SplitDir::Right, 500), 496.5f, 40, 503.5f, 640);
    expect_rect(divider_strip({0, 40, 1000, 640}, SplitDir::Down, 340), 0, 336.5f, 1000, 343.5f);
}

TEST(PaneLayout, PaneSizes) {
    const Rect pane{100, 50, 600, 450};
    // An 18 by 18 square, 8 in from the pane's right edge and 6 below its top.
    expect_rect(pane_close_rect(pane), 574, 56, 592, 74);
    struct Zone { float font_size, zone; };
    // The zone grows by 2.5 for each unit of font size between 12 and 20. Sizes 8 and 40 get the
    // values of those bounds, and NaN that of the lower one.
    for (const Zone& z : {Zone{15, 127}, Zone{12, 119.5f}, Zone{20, 139.5f}, Zone{8, 119.5f}, Zone{40, 139.5f},
                          Zone{std::nanf(""), 119.5f}}) {
        SCOPED_TRACE(z.font_size);
        EXPECT_FLOAT_EQ(bottom_zone_height(z.font_size), z.zone);
    }
    EXPECT_FLOAT_EQ(block_list_height(pane, 15), 273);
    EXPECT_FLOAT_EQ(block_list_height(Rect{0, 0, 300, 100}, 15), 0) << "a pane lower than its bottom zone";
    // The marker hangs from the list's lower end, 50 + 273 = 323, against the right edge, with
    // legs of 10.
    const Triangle t = focus_marker(pane, 273);
    const std::array<float, 6> corners{600, 323, 590, 323, 600, 333};
    EXPECT_EQ(t.xy, corners);
    EXPECT_FLOAT_EQ(empty_card_top_space(500, false), 203);
    EXPECT_FLOAT_EQ(empty_card_top_space(500, true), 177);
    EXPECT_FLOAT_EQ(empty_card_top_space(100, true), 0);
}

TEST(PaneLayout, CloseButtonOnlyWhereClosingIsSafe) {
    Pane plain = app::new_pane(1);
    EXPECT_TRUE(pane_offers_close(plain, true));
    EXPECT_FALSE(pane_offers_close(plain, false)) << "a tab of one pane";
    Pane agent = app::new_pane(2);
    agent.agent = agent::session::new_agent_session(agent.cwd, std::nullopt, 2);
    EXPECT_TRUE(pane_offers_close(agent, true)) << "an idle agent";
    auto command = shell::spawn_pty_command("sleep 30", agent.cwd.string(), {.cols = 80, .rows = 24});
    ASSERT_TRUE(command);
    // The pane now owns the running command; its sleep outlasts the check.
    agent.agent->shell_run = std::move(*command);
    EXPECT_FALSE(pane_offers_close(agent, true)) << "an agent running a command of its input";
}

// Each character 10 wide, "…" too: a row of 200 leaves a room of 102.
TEST(PaneLayout, ConversationCardTitleFitsItsRoom) {
    auto width = [](std::string_view text) {
        float w = 0;
        // Continuation bytes (10xxxxxx) add no width, so the two-byte "é" counts 10.
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) w += 10;
        return w;
    };
    struct Case { const char* name; std::string text; float row; std::string shown; };
    const Case kCases[] = {
        {"fits whole", "ten chars!", 200, "ten chars!"},
        {"cut with an ellipsis", "eleven chars", 200, "eleven ch…"},
        {"cut at a character, not a byte", "ééééééééééé", 200, "ééééééééé…"},
        {"a narrow row keeps a room of 40", "abcdefgh", 10, "abc…"},
        {"a short title in the least room", "ab", -1000, "ab"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fit_card_title(c.text, c.row, width), c.shown);
    }
    // Measured by bytes: "a…" has 4 and is too wide, while the ellipsis alone has 3.
    auto wide = [](std::string_view text) { return text.size() > 3 ? 1000.0f : 30.0f; };
    EXPECT_EQ(fit_card_title("abcdef", 100, wide), "…") << "shortened to one character and still too wide";
}

TEST(PaneLayout, PillOutlineScalesEveryChannel) {
    // The numbers fit a factor of 0.55 rounded to nearest, alpha included: 209 * 0.55 = 114.95
    // becomes 115.
    EXPECT_EQ(pill_outline({15, 91, 209, 255}), (Channels{8, 50, 115, 140}));
    EXPECT_EQ(pill_outline({0, 0, 0, 0}), (Channels{0, 0, 0, 0}));
    EXPECT_EQ(pill_outline({255, 255, 255, 255}), (Channels{140, 140, 140, 140}));
}

} // namespace
} // namespace qov::pane::view

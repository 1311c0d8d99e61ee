// tests/ui/virtual_list_test.cpp
#include <gtest/gtest.h>

#include <vector>

#include "ui/src/headless.hpp"
#include "ui/src/virtual_list.hpp"

namespace qov::ui {
namespace {

constexpr float kRowHeight = 20;
constexpr ImVec2 kListPos(20, 20);
constexpr ImVec2 kListSize(400, 200);

// Rows of 20 points and the spacing after them, except those grown; the
// estimate knows nothing of growth, so a grown row is measured when drawn.
// Each draw records which rows were drawn and where they ended.
struct Rows {
    std::vector<ListRow> rows;
    std::vector<float> heights;
    VirtualListState state;
    std::vector<std::size_t> drawn;
    std::vector<float> drawn_bottom;  // screen y where each drawn row ended
    float last_row_estimate = 0;      // when set, what the estimate says of the last row

    explicit Rows(std::size_t count) : heights(count, kRowHeight) {
        for (std::size_t i = 0; i < count; ++i) rows.push_back(ListRow{1000 + i, 0});
    }
    void grow(std::size_t index, float by) {
        heights[index] += by;
        ++rows[index].version;
    }
    void draw(Frame& f) {
        drawn.clear();
        drawn_bottom.clear();
        f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 400)));
        ImGui::SetCursorScreenPos(kListPos);
        draw_virtual_list(
            f, "list", kListSize, rows, state, ListAnchor::Top,
            [&](std::size_t i, float) {
                if (last_row_estimate > 0 && i + 1 == rows.size()) return last_row_estimate;
                return kRowHeight + ImGui::GetStyle().ItemSpacing.y;
            },
            [&](std::size_t i, float width) {
                drawn.push_back(i);
                ImGui::Dummy(ImVec2(width, heights[i]));
                drawn_bottom.push_back(ImGui::GetCursorScreenPos().y);
            });
        f.end_area();
    }
    void frames(HeadlessContext& ui, int count = 2) {
        for (int i = 0; i < count; ++i) ui.frame([&](Frame& f) { draw(f); });
    }
    float last_bottom() const { return drawn_bottom.back(); }
};

constexpr float kListBottom = kListPos.y + kListSize.y;

TEST(VirtualList, DrawsOnlyTheVisibleRowsAndFollowsAGrowingEnd) {
    HeadlessContext ui;
    Rows list(5000);
    list.frames(ui);
    ASSERT_FALSE(list.drawn.empty());
    EXPECT_LE(list.drawn.size(), 11u) << "200 points of 20-point rows";
    EXPECT_EQ(list.drawn.back(), 4999u) << "a new list starts at its end";
    EXPECT_FLOAT_EQ(list.last_bottom(), kListBottom);

    // Output arrives in the last row frame after frame: its end stays in view.
    for (int i = 0; i < 5; ++i) {
        list.grow(4999, 35);
        list.frames(ui);
        EXPECT_EQ(list.drawn.back(), 4999u);
        EXPECT_FLOAT_EQ(list.last_bottom(), kListBottom);
    }
}

// An answer flooding in changed every frame, and every frame its estimate
// (from all of its text) put the view's end far below what was drawn: the
// view showed nothing until the flood ended.
TEST(VirtualList, ARowGrowingEveryFrameStaysInViewThoughItsEstimateIsFarOff) {
    HeadlessContext ui;
    Rows list(50);
    list.last_row_estimate = 1'000'000;
    list.frames(ui);
    for (int i = 0; i < 10; ++i) {
        list.grow(49, 5);
        ui.frame([&](Frame& f) { list.draw(f); });
        ASSERT_FALSE(list.drawn.empty());
        EXPECT_EQ(list.drawn.back(), 49u);
        EXPECT_GE(list.last_bottom(), kListBottom) << "the grown row's end is at or below the view's";
        EXPECT_LE(list.last_bottom(), kListBottom + 5) << "by one frame's growth at most";
    }
}

TEST(VirtualList, ScrollingUpStopsFollowingUntilBackAtTheEnd) {
    HeadlessContext ui;
    Rows list(300);
    list.frames(ui);
    ui.mouse_move(ImVec2(100, 100));
    ui.mouse_wheel(2);
    list.frames(ui);
    EXPECT_FALSE(list.state.stuck_to_bottom);
    const std::vector<std::size_t> in_view = list.drawn;
    EXPECT_LT(in_view.back(), 299u);

    list.grow(299, 100);
    list.rows.push_back(ListRow{5000, 0});
    list.heights.push_back(kRowHeight);
    list.frames(ui);
    EXPECT_EQ(list.drawn, in_view) << "what the user reads stays put";

    ui.mouse_wheel(-50);
    list.frames(ui);
    EXPECT_TRUE(list.state.stuck_to_bottom);
    list.grow(300, 60);
    list.frames(ui);
    EXPECT_EQ(list.drawn.back(), 300u);
    EXPECT_FLOAT_EQ(list.last_bottom(), kListBottom);
}

TEST(VirtualList, ScrollToRowShowsIt) {
    HeadlessContext ui;
    Rows list(1000);
    list.grow(10, 30);
    list.frames(ui);
    scroll_to_row(list.state, 1010);
    list.frames(ui);
    ASSERT_FALSE(list.drawn.empty());
    EXPECT_EQ(list.drawn.front(), 10u);
    EXPECT_FALSE(list.state.stuck_to_bottom);
    // Out of view and back again: the row keeps its measured height.
    scroll_to_bottom(list.state);
    list.frames(ui);
    EXPECT_EQ(list.drawn.back(), 999u);
    scroll_to_row(list.state, 1010);
    list.frames(ui);
    EXPECT_EQ(list.drawn.front(), 10u);
    EXPECT_FLOAT_EQ(list.drawn_bottom.front(), kListPos.y + 50 + ImGui::GetStyle().ItemSpacing.y);
}

} // namespace
} // namespace qov::ui

// tests/app/widgets/glyphs_test.cpp
#include "app/src/widgets/glyphs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "app/src/widgets/theme.hpp"
#include "imgui_internal.h"
#include "ui/src/headless.hpp"

namespace qov::widgets {
namespace {

// What a painter added to a draw list of its own, without anti-aliasing so
// the vertices lie on the shapes.
std::vector<ImDrawVert> paint(const std::function<void(ui::Frame&, ImDrawList&)>& painter) {
    ui::HeadlessContext ui;
    // The draw list exists only inside the frame's callback, so its vertices are copied out here
    // before it is destroyed.
    std::vector<ImDrawVert> vertices;
    ui.frame([&](ui::Frame& f) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        // The reset comes first because it gives a bare list its first draw command and loads the
        // shared initial flags, which the next line then clears.
        list._ResetForNewFrame();
        list.Flags = ImDrawListFlags_None;
        list.PushClipRectFullScreen();
        // ImGui expects the font atlas to be the current texture when text is added to a list.
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        painter(f, list);
        vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
    });
    return vertices;
}

float distance(const ImDrawVert& v, ImVec2 c) { return std::hypot(v.pos.x - c.x, v.pos.y - c.y); }

// No vertex count is assumed: the loop walks on while vertices lie on the big circle, and all that
// follow the first miss must lie on the small one. The checks on i demand at least four vertices
// for the first and one for the second.
TEST(Glyphs, PythonBadgeIsTwoCirclesOnA14PointSquare) {
    const ui::Rect square{ImVec2(100, 200), ImVec2(114, 214)};
    const std::vector<ImDrawVert> v = paint([&](ui::Frame&, ImDrawList& d) { paint_python_badge(d, square); });
    ASSERT_FALSE(v.empty());
    // The big circle first (radius 6 around 106, 206), then the small one
    // (radius 3.72 around 109, 209) over it.
    std::size_t i = 0;
    while (i < v.size() && std::abs(distance(v[i], ImVec2(106, 206)) - 6) < 0.01f) ++i;
    ASSERT_GT(i, 3u);
    ASSERT_LT(i, v.size());
    for (; i < v.size(); ++i) EXPECT_NEAR(distance(v[i], ImVec2(109, 209)), 3.72f, 0.01f);
}

// The corners lie 7.5 from the centre at 7.5, 7.5, with one pointing up and one down. The upright
// sides are then 7.5 × cos 30° = 6.495 from the centre, so the hexagon is narrower than it is
// high.
TEST(Glyphs, NodeHexagonTouchesTopAndBottomOfA15PointSquare) {
    const ui::Rect square{ImVec2(0, 0), ImVec2(15, 15)};
    const std::vector<ImDrawVert> v = paint([&](ui::Frame& f, ImDrawList& d) { paint_node_badge(f, d, square); });
    ASSERT_GE(v.size(), 6u);
    // The first six vertices are the hexagon's; the text's quads follow.
    float top = 99, bottom = -99, left = 99, right = -99;
    for (std::size_t i = 0; i < 6; ++i) {
        top = std::min(top, v[i].pos.y), bottom = std::max(bottom, v[i].pos.y);
        left = std::min(left, v[i].pos.x), right = std::max(right, v[i].pos.x);
    }
    EXPECT_FLOAT_EQ(top, 0);
    EXPECT_FLOAT_EQ(bottom, 15);
    EXPECT_NEAR(7.5f - left, 6.495f, 0.01f);
    EXPECT_NEAR(right - 7.5f, 6.495f, 0.01f);
}

TEST(Glyphs, ColoursFollowTheThemeInTheNextPaint) {
    const ui::Rect square{ImVec2(0, 0), ImVec2(14, 14)};
    const auto colour = [&](records::Theme theme) {
        // The theme is applied in the same frame, just before painting, so a colour fixed any
        // earlier would fail. The first vertex stands for the badge's colour.
        return paint([&](ui::Frame& f, ImDrawList& d) {
                   apply_theme_style(theme);
                   paint_rust_badge(f, d, square);
               }).front().col;
    };
    const ImU32 light = colour(records::Theme::Light);
    const ImU32 dark = colour(records::Theme::Dark);
    EXPECT_EQ(light, IM_COL32(0x8F, 0x40, 0x12, 255));
    EXPECT_EQ(dark, IM_COL32(0xD6, 0x75, 0x3A, 255));
}

} // namespace
} // namespace qov::widgets

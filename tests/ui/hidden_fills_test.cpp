// tests/ui/hidden_fills_test.cpp
#include <gtest/gtest.h>

#include "ui/src/damage_pass.hpp"
#include "ui/src/headless.hpp"
#include "ui/src/hidden_fills.hpp"

namespace qov::ui {
namespace {

constexpr ImU32 kPanel = IM_COL32(12, 12, 12, 255);
constexpr ImU32 kSidebar = IM_COL32(13, 13, 13, 255);
constexpr ImU32 kCard = IM_COL32(22, 22, 22, 255);
constexpr std::array<float, 4> kSeeThrough{0, 0, 0, 0.7f};
constexpr int kWidth = 1000, kHeight = 680;

FlatInk ink() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return {atlas.TexID, atlas.TexUvWhitePixel};
}

// The rectangles of one colour in drawing order, as they are drawn now:
// none for one emptied.
std::vector<std::optional<ImVec4>> drawn_rects(const ImDrawData& data, ImU32 colour) {
    std::vector<std::optional<ImVec4>> rects;
    for (const ImDrawList* list : data.CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned int i = 0; i + 5 < cmd.ElemCount; i += 3) {
                const ImDrawIdx* ix = list->IdxBuffer.Data + cmd.IdxOffset + i;
                const ImDrawVert* vx = list->VtxBuffer.Data + cmd.VtxOffset;
                const ImDrawVert &a = vx[ix[0]], &c = vx[ix[2]];
                if (a.col != colour || ix[3] != ix[0] || ix[4] != ix[2]) continue;
                if (ix[0] == ix[1]) rects.emplace_back();
                else rects.emplace_back(ImVec4(a.pos.x, a.pos.y, c.pos.x, c.pos.y));
                i += 3;
            }
    return rects;
}

// A window's panels as the program stacks them: a panel, a sidebar, a
// divider line on the sidebar's edge, a pane of the panel's colour, a pane
// area within it, a card of another colour, a shape on the card and a
// fill over the shape.
TEST(HiddenFills, FillsOverTheirOwnColourGoOrShrinkToWhatWasDrawnSince) {
    HeadlessContext ui(ImVec2(kWidth, kHeight));
    ui.frame([](Frame& f) {
        ImDrawList& d = f.painter(Layer::Background);
        d.AddRectFilled(ImVec2(0, 40), ImVec2(1000, 680), kPanel);
        d.AddRectFilled(ImVec2(0, 40), ImVec2(250, 680), kSidebar);
        d.AddLine(ImVec2(250, 40), ImVec2(250, 680), IM_COL32(60, 60, 60, 255));
        d.AddRectFilled(ImVec2(250, 40), ImVec2(1000, 680), kPanel);
        d.AddRectFilled(ImVec2(300, 100), ImVec2(900, 400), kPanel);
        d.AddRectFilled(ImVec2(300, 500), ImVec2(900, 650), kCard);
        d.AddTriangleFilled(ImVec2(320, 520), ImVec2(520, 520), ImVec2(420, 540), IM_COL32_WHITE);
        d.AddRectFilled(ImVec2(300, 500), ImVec2(900, 650), kCard);
        d.AddRectFilled(ImVec2(600, 100), ImVec2(700, 200), IM_COL32(12, 12, 12, 128));
        d.AddRectFilled(ImVec2(600, 100), ImVec2(700, 200), kPanel);
    });
    ImDrawData& data = *ImGui::GetDrawData();
    EXPECT_EQ(drop_hidden_fills(data, kSeeThrough, ink(), kWidth, kHeight), 3u);

    const std::vector<std::optional<ImVec4>> panels = drawn_rects(data, kPanel);
    ASSERT_EQ(panels.size(), 4u);
    EXPECT_TRUE(panels[0]) << "the first panel has nothing of its colour below";
    // The pane over the panel is left only where the divider was drawn.
    ASSERT_TRUE(panels[1]);
    EXPECT_FLOAT_EQ(panels[1]->x, 250);
    EXPECT_LE(panels[1]->z, 253) << "painted past the divider's fringe";
    EXPECT_FALSE(panels[2]) << "the area within the pane shows its colour already";
    EXPECT_TRUE(panels[3]) << "over a translucent fill the colour below is not the panel's";
    EXPECT_EQ(drawn_rects(data, kSidebar).size(), 1u);
    const std::vector<std::optional<ImVec4>> cards = drawn_rects(data, kCard);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_TRUE(cards[0]);
    ASSERT_TRUE(cards[1]);
    // Only where the triangle and its fringe are.
    EXPECT_GE(cards[1]->x, 310);
    EXPECT_GE(cards[1]->y, 510);
    EXPECT_LE(cards[1]->z, 530);
    EXPECT_LE(cards[1]->w, 550);
}

TEST(HiddenFills, AnOpaqueClearIsGroundAndAClipKeepsWhatLiesOutsideIt) {
    HeadlessContext ui(ImVec2(kWidth, kHeight));
    ui.frame([](Frame& f) {
        ImDrawList& d = f.painter(Layer::Background);
        d.AddRectFilled(ImVec2(100, 100), ImVec2(400, 400), kPanel);
        d.AddRectFilled(ImVec2(500, 100), ImVec2(900, 400), kCard);
        d.PushClipRect(ImVec2(500, 100), ImVec2(700, 400));
        d.AddRectFilled(ImVec2(500, 100), ImVec2(900, 400), kPanel);
        d.PopClipRect();
        d.AddRectFilled(ImVec2(500, 100), ImVec2(700, 400), kCard);
    });
    ImDrawData& data = *ImGui::GetDrawData();
    const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(kPanel);
    EXPECT_EQ(drop_hidden_fills(data, {clear.x, clear.y, clear.z, clear.w}, ink(), kWidth, kHeight), 1u);
    const std::vector<std::optional<ImVec4>> panels = drawn_rects(data, kPanel);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_FALSE(panels[0]) << "the clear left that colour";
    EXPECT_TRUE(panels[1]) << "another colour below";
    // The clipped panel painted only the card's left half: its right half
    // still shows below, so the card is painted again.
    const std::vector<std::optional<ImVec4>> cards = drawn_rects(data, kCard);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_TRUE(cards[0] && cards[1]);
}

TEST(DamagePass, OverlappingRectanglesAreJoinedUntilNoTwoMeet) {
    struct Case {
        const char* what;
        std::vector<PixelRect> in;
        std::size_t out;
    };
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {20, 0, 10, 10}}, 2},
        {"touching edges", {{0, 0, 10, 10}, {10, 0, 10, 10}}, 2},
        {"one pixel shared", {{0, 0, 10, 10}, {9, 9, 10, 10}}, 1},
        // The join of the first two meets the third, which met neither.
        {"a chain through a join", {{0, 0, 10, 10}, {30, 30, 10, 10}, {12, 12, 5, 5}, {9, 9, 4, 4}}, 2},
        {"empty ones dropped", {{0, 0, 0, 10}, {5, 5, 3, 0}, {40, 40, 1, 1}}, 1},
    };
    for (const Case& c : cases) {
        const std::vector<PixelRect> out = disjoint_rects(c.in);
        EXPECT_EQ(out.size(), c.out) << c.what;
        for (std::size_t a = 0; a < out.size(); ++a)
            for (std::size_t b = a + 1; b < out.size(); ++b)
                EXPECT_TRUE(out[a].x + out[a].w <= out[b].x || out[b].x + out[b].w <= out[a].x ||
                            out[a].y + out[a].h <= out[b].y || out[b].y + out[b].h <= out[a].y)
                    << c.what;
    }
}

// Two damaged rectangles in one pass: each command is there once per
// rectangle its clip meets, clipped to it and with the triangles that may
// touch it; the lists get theirs back after.
TEST(DamagePass, CommandsAreCutToEachRectangleTheyMeet) {
    HeadlessContext ui(ImVec2(kWidth, kHeight));
    ui.frame([](Frame& f) {
        ImDrawList& d = f.painter(Layer::Background);
        d.AddRectFilled(ImVec2(0, 0), ImVec2(1000, 680), kPanel);  // meets both
        d.AddRectFilled(ImVec2(20, 40), ImVec2(60, 60), kCard);      // only within the left one
        d.AddRectFilled(ImVec2(720, 490), ImVec2(760, 520), kCard);  // only within the right one
        d.PushClipRect(ImVec2(600, 0), ImVec2(1000, 680));
        d.AddRectFilled(ImVec2(600, 0), ImVec2(1000, 680), kCard);  // meets the right one only
        d.PopClipRect();
        d.PushClipRect(ImVec2(300, 300), ImVec2(400, 400));
        d.AddRectFilled(ImVec2(300, 300), ImVec2(400, 400), kCard);  // meets neither
        d.PopClipRect();
    });
    ImDrawData& data = *ImGui::GetDrawData();
    int before = 0, indices_before = 0;
    for (const ImDrawList* list : data.CmdLists) before += list->CmdBuffer.Size, indices_before += list->IdxBuffer.Size;
    // From the bottom, as GL counts: rows 0-100 of the picture are its foot.
    const std::vector<PixelRect> cuts = {{10, 600, 100, 50}, {700, 100, 100, 100}};
    {
        CutToRects cut(data, cuts, kHeight);
        int left = 0, right = 0, commands = 0;
        unsigned int elements = 0;
        for (const ImDrawList* list : data.CmdLists)
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                ++commands;
                elements += cmd.ElemCount;
                const ImVec4& c = cmd.ClipRect;
                // Within a pixel of the cut: the renderer truncates clips to pixels.
                const auto within = [&](float x0, float y0, float x1, float y1) {
                    return c.x >= x0 - 1 && c.y >= y0 - 1 && c.z <= x1 + 1 && c.w <= y1 + 1;
                };
                const bool in_left = within(10, 30, 110, 80), in_right = within(700, 480, 800, 580);
                EXPECT_TRUE(in_left || in_right) << "a clip outside the cuts: " << c.x << "," << c.y << " " << c.z
                                                 << "," << c.w;
                left += in_left;
                right += in_right;
            }
        EXPECT_EQ(left, 1);
        EXPECT_EQ(right, 2);
        EXPECT_EQ(commands, 3);
        // Per cut the panel and the small rectangle within it, and the card:
        // a small rectangle is not set up for the cut it lies outside.
        EXPECT_EQ(elements, 2 * 12u + 6u);
    }
    int after = 0, indices_after = 0;
    for (const ImDrawList* list : data.CmdLists) after += list->CmdBuffer.Size, indices_after += list->IdxBuffer.Size;
    EXPECT_EQ(after, before);
    EXPECT_EQ(indices_after, indices_before);
}

} // namespace
} // namespace qov::ui

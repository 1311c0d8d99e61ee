// tests/ui/draw_signature_test.cpp
#include <gtest/gtest.h>

#include "ui/src/draw_signature.hpp"
#include "ui/src/headless.hpp"

namespace qov::ui {
namespace {

constexpr std::array<float, 4> kBlack{0, 0, 0, 1};

// Draws a label (and a box of the given width) and reports whether the
// rendered frame differs from the one before.
bool changed(HeadlessContext& ui, DrawSignature& shown, const char* label, float box_width,
             const std::array<float, 4>& clear = kBlack) {
    ui.frame([&](Frame& f) {
        f.begin_area(area("a").at(ImVec2(10, 10)));
        ImGui::TextUnformatted(label);
        f.end_area();
        f.painter(Layer::Background).AddRectFilled(ImVec2(0, 0), ImVec2(box_width, 20), IM_COL32_WHITE);
    });
    return !shown.update(*ImGui::GetDrawData(), clear).is_empty();
}

TEST(DrawSignature, OnlyAChangedPictureIsRenderedAgain) {
    HeadlessContext ui;
    DrawSignature shown;
    changed(ui, shown, "idle", 50);  // the first frames settle the atlas and layout
    changed(ui, shown, "idle", 50);
    EXPECT_FALSE(changed(ui, shown, "idle", 50)) << "same frame again";
    // Same width, so the area keeps its size.
    EXPECT_TRUE(changed(ui, shown, "lied", 50)) << "text changed";
    EXPECT_TRUE(changed(ui, shown, "lied", 51)) << "a shape moved";
    EXPECT_TRUE(changed(ui, shown, "lied", 51, {1, 1, 1, 1})) << "clear colour changed";
    EXPECT_FALSE(changed(ui, shown, "lied", 51, {1, 1, 1, 1}));
    shown.invalidate();
    EXPECT_TRUE(changed(ui, shown, "lied", 51, {1, 1, 1, 1})) << "pixels lost";
}

// A frame of many labels where one changes: only the changed label's box is
// painted again; a frame drawn in another order is painted whole.
TEST(DrawSignature, ASmallChangeDamagesASmallRectangle) {
    HeadlessContext ui(ImVec2(1000, 680));
    DrawSignature shown;
    const auto draw = [&](const char* caret, bool swapped) {
        ui.frame([&](Frame& f) {
            f.begin_area(area("left").at(ImVec2(10, 10)).sized(ImVec2(400, 600)));
            for (int i = 0; i < 30; ++i) ImGui::Text("line %d of a long text", i);
            ImGui::TextUnformatted(caret);
            f.end_area();
            f.painter(Layer::Background).AddRectFilled(ImVec2(500, 0), ImVec2(990, 670), IM_COL32(40, 40, 40, 255));
            if (swapped) f.painter(Layer::Foreground).AddRectFilled(ImVec2(600, 100), ImVec2(700, 200), IM_COL32_WHITE);
        });
        return shown.update(*ImGui::GetDrawData(), kBlack);
    };
    for (int i = 0; i < 3; ++i) draw("|", false);
    EXPECT_TRUE(draw("|", false).is_empty());
    const Damage blink = draw(" ", false);
    ASSERT_FALSE(blink.everything);
    ASSERT_FALSE(blink.rects.empty());
    float area = 0;
    for (const ImVec4& r : blink.rects) {
        area += (r.z - r.x) * (r.w - r.y);
        EXPECT_LT(r.z, 420.0f) << "the damage reaches past the changed area";
    }
    EXPECT_LT(area, 400.0f * 600.0f / 4) << "a caret's blink repaints most of its area";
    const Damage shown_box = draw(" ", true);
    EXPECT_FALSE(shown_box.everything);
    ASSERT_EQ(shown_box.rects.size(), 1u);
    EXPECT_GE(shown_box.rects[0].x, 598.0f);
    EXPECT_LE(shown_box.rects[0].z, 702.0f);
}

// Commands of one texture and clip recur in a frame (two clips taking turns):
// drawn as before, each is matched with its own and nothing is painted; one
// changed shape damages only its place.
TEST(DrawSignature, RecurringCommandsOfOneClipAreMatchedInDrawingOrder) {
    HeadlessContext ui(ImVec2(1000, 680));
    DrawSignature shown;
    constexpr int kRows = 12;
    const auto draw = [&](int grown_row) {
        ui.frame([&](Frame& f) {
            ImDrawList& d = f.painter(Layer::Background);
            for (int i = 0; i < kRows; ++i) {
                const float left = i % 2 ? 500 : 0, top = 40.0f * i;
                d.PushClipRect(ImVec2(left, 0), ImVec2(left + 400, 680));
                d.AddRectFilled(ImVec2(left + 10, top), ImVec2(left + 100 + (i == grown_row ? 20 : 0), top + 30),
                                IM_COL32_WHITE);
                d.PopClipRect();
            }
        });
        return shown.update(*ImGui::GetDrawData(), kBlack);
    };
    for (int i = 0; i < 3; ++i) draw(-1);
    EXPECT_TRUE(draw(-1).is_empty()) << "the same frame again";
    const Damage grown = draw(7);
    ASSERT_FALSE(grown.everything);
    ASSERT_EQ(grown.rects.size(), 1u);
    EXPECT_GE(grown.rects[0].x, 500.0f);
    EXPECT_GE(grown.rects[0].y, 7 * 40.0f - 2);
    EXPECT_LE(grown.rects[0].w, 7 * 40.0f + 32);
}

} // namespace
} // namespace qov::ui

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
    return shown.update(*ImGui::GetDrawData(), clear);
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

} // namespace
} // namespace qov::ui

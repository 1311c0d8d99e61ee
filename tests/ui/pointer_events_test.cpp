// tests/ui/pointer_events_test.cpp
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "imgui_internal.h"
#include "ui/src/headless.hpp"
#include "ui/src/pointer_events.hpp"

namespace qov::ui {
namespace {

struct Pos { float x, y; };

// The pointer positions left queued after scaling pixel positions at 1.1
// pixels per point, and whether the next frame saw any input at all.
std::vector<Pos> scaled(HeadlessContext& ui, const std::vector<Pos>& pixels, bool* frame_had_input) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const Pos& p : pixels) g.IO.AddMousePosEvent(p.x, p.y);
    scale_pointer_events(g, 1.1f, 0);
    std::vector<Pos> left;
    for (const ImGuiInputEvent& e : g.InputEventsQueue)
        if (e.Type == ImGuiInputEventType_MousePos) left.push_back({e.MousePos.PosX, e.MousePos.PosY});
    ui.frame([&](Frame&) { *frame_had_input = !g.InputEventsTrail.empty(); });
    return left;
}

TEST(PointerEvents, RepeatedPositionIsNoInput) {
    HeadlessContext ui;
    bool had_input = false;
    // The pointer rests at (100, 100) points = (110, 110) pixels.
    ASSERT_EQ(scaled(ui, {{110, 110}}, &had_input).size(), 1u);
    EXPECT_TRUE(had_input);
    ASSERT_EQ(ImGui::GetIO().MousePos.x, 100);

    struct Case { const char* name; std::vector<Pos> pixels; std::size_t left; bool input; };
    const Case kCases[] = {
        // What the window backend sends every frame while the focused
        // window has the pointer outside it.
        {"the same position again", {{110, 110}}, 0, false},
        {"within the same point", {{110.9f, 110.5f}}, 0, false},
        {"moved and back", {{130, 110}, {110, 110}}, 2, true},
        {"moved one point", {{112, 110}}, 1, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scaled(ui, c.pixels, &had_input).size(), c.left);
        EXPECT_EQ(had_input, c.input);
        scaled(ui, {{110, 110}}, &had_input);  // back at rest
    }
}

TEST(PointerEvents, PointerGoneStaysGoneWithoutInput) {
    HeadlessContext ui;
    bool had_input = false;
    scaled(ui, {{110, 110}}, &had_input);
    std::vector<Pos> left = scaled(ui, {{-FLT_MAX, -FLT_MAX}}, &had_input);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].x, -FLT_MAX) << "the gone pointer is not scaled";
    EXPECT_TRUE(scaled(ui, {{-FLT_MAX, -FLT_MAX}}, &had_input).empty());
    EXPECT_FALSE(had_input);
}

} // namespace
} // namespace qov::ui

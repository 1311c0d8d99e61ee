// tests/ui/compose_box_test.cpp
#include "ui/src/compose_box.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/src/headless.hpp"

namespace qov::ui {
namespace {

const Rect kBox{ImVec2(20, 300), ImVec2(620, 448)};

// Every colour painted inside the box in the last frame.
std::set<ImU32> colours_in_box() {
    std::set<ImU32> out;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (kBox.contains(v.pos)) out.insert(v.col);
    return out;
}

// The box in both themes, idle and with the pointer over its Cancel button:
// only its own colours, never the toolkit's bluish frame and button colours.
TEST(ComposeBox, PaintsOnlyItsOwnColoursInBothThemes) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        HeadlessContext ui;
        const ComposeBoxConfig config{"##compose", "Write a long prompt", "send", 5, light};
        std::string text = "a long prompt";
        bool focus = true;
        Rect cancel{};
        const auto body = [&](Frame& f) {
            f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(1000, 680)));
            compose_box(f, kBox, config, text, focus);
            cancel = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            f.end_area();
        };
        for (int i = 0; i < 3; ++i) ui.frame(body);
        ui.mouse_move(ImVec2((cancel.min.x + cancel.max.x) / 2, (cancel.min.y + cancel.max.y) / 2));
        for (int i = 0; i < 2; ++i) ui.frame(body);
        const std::set<ImU32> painted = colours_in_box();
        const ImU32 fill = light ? IM_COL32(0xFF, 0xFF, 0xFF, 255) : IM_COL32(0x16, 0x16, 0x16, 255);
        const ImU32 cap = light ? IM_COL32(0xE4, 0xE5, 0xE8, 255) : IM_COL32(0x3E, 0x3E, 0x3E, 255);
        EXPECT_TRUE(painted.count(fill)) << "the box's own fill is missing";
        EXPECT_TRUE(painted.count(cap)) << "the hovered Cancel button lost its fill";
        for (const ImGuiCol toolkit : {ImGuiCol_FrameBg, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            EXPECT_FALSE(painted.count(ImGui::GetColorU32(toolkit))) << "toolkit colour " << toolkit << " painted";
    }
}

}  // namespace
}  // namespace qov::ui

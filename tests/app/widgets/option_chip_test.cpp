// tests/app/widgets/option_chip_test.cpp
#include "app/src/widgets/option_chip.hpp"

#include <set>

#include <gtest/gtest.h>

#include "app/src/widgets/theme.hpp"
#include "ui/src/headless.hpp"

namespace qov::widgets {
namespace {

// Two chips in a row: a click picks the one under the pointer, and the text
// colours say which one is selected in either theme.
TEST(OptionChip, ClickAndColours) {
    ui::HeadlessContext ui(ImVec2(500, 200));
    int selected = 0;
    std::set<ImU32> colours;
    ImVec2 second_at;
    // Each chip is drawn with the selection as it stood before its own click was handled, so a
    // click on the second chip shows in the colours one frame later.
    auto draw = [&](ui::Frame& f) {
        f.begin_area(ui::area("chips").at(ImVec2(10, 10)));
        if (draw_option_chip(f, "qov", "qov-agent", "built-in", selected == 0)) selected = 0;
        ImGui::SameLine();
        // Read after SameLine, this is the second chip's top-left corner; the click below aims 10
        // right and 8 down from it.
        second_at = ImGui::GetCursorScreenPos();
        if (draw_option_chip(f, "claude", "claude", "CLI", selected == 1)) selected = 1;
        // Emptied on each draw, so the set holds the last frame's colours and none left from the
        // other theme.
        colours.clear();
        for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) colours.insert(v.col);
        f.end_area();
    };
    ui.frame(draw);
    ui.frame(draw);
    ui.click(ImVec2(second_at.x + 10, second_at.y + 8), draw);
    EXPECT_EQ(selected, 1);

    struct Case {
        records::Theme theme;
        ImU32 selected_text, plain_text, plain_badge, border;
    };
    // By now the second chip is selected, so the selected text colour belongs to it and the plain
    // colours to the first. The check asks only that each colour occurs somewhere in the window.
    const Case kCases[] = {
        {records::Theme::Dark, rgb(0x0C, 0x0C, 0x0C), rgb(0xE1, 0xE1, 0xE1), rgb(0xF0, 0xF0, 0xF0),
         rgb(0x4A, 0x4A, 0x4A)},
        {records::Theme::Light, rgb(0xF5, 0xF5, 0xF6), rgb(0x17, 0x18, 0x1B), rgb(0x24, 0x26, 0x2B),
         rgb(0xC9, 0xCB, 0xD0)},
    };
    for (const Case& c : kCases) {
        apply_theme_style(c.theme);
        ui.frame(draw);
        for (ImU32 colour : {c.selected_text, c.plain_text, c.plain_badge, c.border})
            EXPECT_TRUE(colours.contains(colour)) << std::hex << colour;
    }
    apply_theme_style(records::Theme::Dark);
}

} // namespace
} // namespace qov::widgets

// tests/app/agent/ui_menu/panel_colours_test.cpp
#include "app/src/agent/ui_menu/panel_colours.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui_menu {
namespace {

// Pins the palette to literal colours and checks the arithmetic that derives new colours from it.
// A role is called with true for its light colour and false for its dark one, and both results are
// compared as packed values. The second test covers scaled and with_alpha, where rounding and
// clamping decide the result.
TEST(AgentPalette, EachRolePicksItsLightAndDarkColour) {
    struct Case {
        const char* role;
        Pair pair;
        ImU32 light, dark;
    };
    const Case cases[] = {
        {"main text", colours::kText, IM_COL32(0x17, 0x18, 0x1B, 255), IM_COL32(0xE1, 0xE1, 0xE1, 255)},
        {"weak text", colours::kWeakText, IM_COL32(0x5F, 0x61, 0x67, 255), IM_COL32(0x80, 0x80, 0x80, 255)},
        {"accent", colours::kAccent, IM_COL32(0x0F, 0x5B, 0xD1, 255), IM_COL32(0x5B, 0x9B, 0xFF, 255)},
        {"amber", colours::kAmber, IM_COL32(0x7D, 0x58, 0x00, 255), IM_COL32(0xE8, 0xB4, 0x4C, 255)},
        {"card fill", colours::kCardFill, IM_COL32(0xFF, 0xFF, 0xFF, 255), IM_COL32(0x16, 0x18, 0x1B, 255)},
        {"panel and footer", colours::kPanel, IM_COL32(0xF5, 0xF5, 0xF6, 255), IM_COL32(0x0C, 0x0C, 0x0C, 255)},
        {"card border", colours::kBorder, IM_COL32(0xD8, 0xD9, 0xDC, 255), IM_COL32(0x24, 0x24, 0x24, 255)},
        {"outline", colours::kStroke, IM_COL32(0xD5, 0xD6, 0xDA, 255), IM_COL32(0x33, 0x33, 0x33, 255)},
        {"hover fill", colours::kHoverFill, IM_COL32(0xED, 0xED, 0xEF, 255), IM_COL32(0x2A, 0x2A, 0x2A, 255)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pair(true), c.light) << c.role;
        EXPECT_EQ(c.pair(false), c.dark) << c.role;
    }
}

TEST(AgentPalette, ScalingMultipliesEveryChannelAndTheAlpha) {
    // Halves round up: 51 * 0.5 = 25.5 becomes 26 and 255 * 0.5 = 127.5 becomes 128, where
    // truncation would give 25 and 127.
    EXPECT_EQ(scaled(IM_COL32(200, 100, 51, 255), 0.5f), IM_COL32(100, 50, 26, 128));
    EXPECT_EQ(scaled(IM_COL32(200, 100, 0, 200), 2.0f), IM_COL32(255, 200, 0, 255)) << "clamped at 255";
    // Red, green and blue stay as they are; the alpha is 255 * 0.3 = 76.5, rounded to 77.
    EXPECT_EQ(with_alpha(IM_COL32(15, 91, 209, 255), 0.3f), IM_COL32(15, 91, 209, 77));
}

}  // namespace
} // namespace qov::agent::ui_menu

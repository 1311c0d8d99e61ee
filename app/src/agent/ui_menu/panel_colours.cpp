// app/src/agent/ui_menu/panel_colours.cpp
#include "app/src/agent/ui_menu/panel_colours.hpp"

#include <algorithm>
#include <cmath>

namespace qov::agent::ui_menu {
namespace {

// Holds the panel's light or dark flag and does the arithmetic that dims or fades a packed colour
// one channel at a time.
bool g_light = false;

// Clamping keeps a result inside its eight bits: 200 at k 1.5 gives 255, not 300, which would
// spill into the next channel.
ImU32 times(ImU32 channel, float k) {
    return static_cast<ImU32>(std::clamp(std::round(static_cast<float>(channel) * k), 0.0f, 255.0f));
}

}  // namespace

void set_light_palette(bool light) { g_light = light; }
bool light_palette() { return g_light; }

ImU32 scaled(ImU32 colour, float k) {
    ImU32 out = 0;
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT, IM_COL32_A_SHIFT})
        out |= times((colour >> shift) & 0xFF, k) << shift;
    return out;
}

ImU32 with_alpha(ImU32 colour, float alpha) {
    return (colour & ~IM_COL32_A_MASK) | (times(255, alpha) << IM_COL32_A_SHIFT);
}

} // namespace qov::agent::ui_menu

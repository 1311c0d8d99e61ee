// app/src/agent/ui/panel_palette.cpp
#include "app/src/agent/ui/panel_palette.hpp"

#include <algorithm>

namespace qov::agent::ui {
namespace {
// Holds the one light/dark flag a Pair looks up when called, so a theme switch shows at the next
// paint.
bool g_light = false;
}

void set_light_palette(bool light) { g_light = light; }
bool light_palette() { return g_light; }

ImU32 scaled(ImU32 colour, float k) {
    auto channel = [&](int shift) {
        const float v = static_cast<float>((colour >> shift) & 0xFF) * k;
        // Clamped before shifting so that 200 at k = 1.5 stores 255, not 300 spilling into the
        // next channel.
        return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f)) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           channel(IM_COL32_A_SHIFT);
}

} // namespace qov::agent::ui

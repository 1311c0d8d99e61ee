// tests/support/raster.hpp
// A frame's draw lists painted on the CPU as the GL backend paints them:
// triangles with the atlas's coverage, vertex colours, scissor rectangles
// and alpha blending, so a test can look at the pixels a user would see.
#pragma once
#include <cstdint>
#include <vector>

#include "imgui.h"

namespace qov::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<ImU32> pixels;  // row by row, opaque

    ImU32 at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The draw data of the frame just rendered, over `clear`. Textures other
// than the font atlas paint as white.
Picture rasterize(const ImDrawData& data, ImU32 clear);

// The channel-wise distance between two colours (0–255).
int colour_distance(ImU32 a, ImU32 b);

} // namespace qov::test

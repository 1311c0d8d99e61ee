// ui/src/hidden_fills.hpp
#pragma once
#include <array>
#include <cstddef>

#include "imgui.h"

namespace qov::ui {

// What flat fills are painted with: the font atlas's white pixel.
struct FlatInk {
    ImTextureID texture = nullptr;
    ImVec2 uv;
};

// Empties each opaque flat rectangle of `data` that lands on pixels already
// of its colour (a pane's fill over the same colour the panel or the clear
// left there): a software renderer pays for every pixel painted, and the
// picture stays the same to the pixel. Framebuffer of `width` × `height`;
// returns how many it emptied.
std::size_t drop_hidden_fills(ImDrawData& data, const std::array<float, 4>& clear, const FlatInk& ink, int width,
                              int height);

} // namespace qov::ui

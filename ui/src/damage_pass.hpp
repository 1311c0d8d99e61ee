// ui/src/damage_pass.hpp
#pragma once
#include <vector>

#include "imgui.h"

namespace qov::ui {

// Framebuffer pixels, counted from the bottom as GL counts them.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool is_empty() const { return w <= 0 || h <= 0; }
};

// The pixels the toolkit's renderer scissors a draw command's clip to, by
// its own sums, so a clip cut for a pass covers within the pass just what it
// covers when everything is painted.
PixelRect scissor_of(const ImVec4& clip, const ImDrawData& data, int height);

// The pixels of `rect` (display coordinates) within a framebuffer of
// `width` × `height`; empty when it lies outside. A rectangle past the
// window's edges (a running block's spinner scrolled a million pixels up)
// made the driver's copy to the window fail, and the X error ended the
// program.
PixelRect pixels_of(const ImVec4& rect, const ImDrawData& data, int width, int height);

// The rectangles joined until no two share a pixel: a pixel painted in two
// would have its translucent shapes blended twice.
std::vector<PixelRect> disjoint_rects(std::vector<PixelRect> rects);

// While it lives, each draw list of `data` holds, for each command and each
// of `cuts` (disjoint) its clip meets, a copy clipped to the cut (drawing
// only the triangles that may touch it): one render of the data paints every
// cut as painting everything would, and nothing outside them. The lists get
// their own commands and indices back when it goes.
class CutToRects {
public:
    CutToRects(ImDrawData& data, const std::vector<PixelRect>& cuts, int height);
    ~CutToRects();
    CutToRects(const CutToRects&) = delete;
    CutToRects& operator=(const CutToRects&) = delete;

private:
    ImDrawData& data_;
    std::vector<ImVector<ImDrawCmd>> own_;
    std::vector<int> own_indices_;  // each list's count of indices
};

} // namespace qov::ui

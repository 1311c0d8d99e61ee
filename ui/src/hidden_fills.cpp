// ui/src/hidden_fills.cpp
#include "ui/src/hidden_fills.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/src/damage_pass.hpp"

namespace qov::ui {
namespace {

// Only fills this large are looked at: panels and panes, not the cells of a
// grid, whose looking back would cost more than their pixels.
constexpr long kLeastFillPixels = 4096;
// Past this many shapes over a fill since its ground was painted, it is
// painted whole.
constexpr std::size_t kMostTouches = 256;

// Pixels from the top left: columns [x0, x1), rows [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool is_empty() const { return x1 <= x0 || y1 <= y0; }
    long area() const { return is_empty() ? 0 : long(x1 - x0) * long(y1 - y0); }
};

Box cut(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
bool meets(const Box& a, const Box& b) { return !cut(a, b).is_empty(); }
bool holds(const Box& outer, const Box& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

struct Space {
    ImVec2 origin, scale;
    Box frame;
    float x(float v) const { return (v - origin.x) * scale.x; }
    float y(float v) const { return (v - origin.y) * scale.y; }
};

// The pixels the renderer's scissor keeps for `clip`.
Box scissor_box(const ImVec4& clip, const ImDrawData& data, const Space& s) {
    const int height = s.frame.y1;
    const PixelRect p = scissor_of(clip, data, height);  // from the bottom
    return cut({p.x, height - (p.y + p.h), p.x + p.w, height - p.y}, s.frame);
}

// The rasteriser takes the pixels whose centres lie within a rectangle's
// edges, after snapping the edges to its sub-pixel grid: pixels surely
// taken (`Reach::Sure`) and those perhaps taken (`Reach::Maybe`).
enum class Reach : std::uint8_t { Sure, Maybe };
constexpr float kSnap = 1.0f / 64;

Box rect_pixels(float x0, float y0, float x1, float y1, Reach reach) {
    const float in = reach == Reach::Sure ? kSnap : -kSnap;
    const auto centre = [](float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); };
    return {centre(x0 + in), centre(y0 + in), centre(x1 - in), centre(y1 - in)};
}

// Every pixel a triangle can touch (an antialiased edge's fringe is
// triangles of its own).
Box reach_of(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const Space& s) {
    const float x0 = std::min({a.pos.x, b.pos.x, c.pos.x}), x1 = std::max({a.pos.x, b.pos.x, c.pos.x});
    const float y0 = std::min({a.pos.y, b.pos.y, c.pos.y}), y1 = std::max({a.pos.y, b.pos.y, c.pos.y});
    return {static_cast<int>(std::floor(s.x(x0) - kSnap)), static_cast<int>(std::floor(s.y(y0) - kSnap)),
            static_cast<int>(std::ceil(s.x(x1) + kSnap)), static_cast<int>(std::ceil(s.y(y1) + kSnap))};
}

// Six indices at `i` drawing one flat, axis-aligned rectangle as the
// toolkit's rectangles are drawn (corners a b c d, triangles a b c, a c d).
bool is_flat_rect(const ImDrawIdx* ix, const ImDrawVert* vx, const FlatInk& ink) {
    if (ix[3] != ix[0] || ix[4] != ix[2]) return false;
    const ImDrawVert &a = vx[ix[0]], &b = vx[ix[1]], &c = vx[ix[2]], &d = vx[ix[5]];
    for (const ImDrawVert* v : {&a, &b, &c, &d})
        if (v->col != a.col || v->uv.x != ink.uv.x || v->uv.y != ink.uv.y) return false;
    return b.pos.x == c.pos.x && a.pos.x == d.pos.x && a.pos.y == b.pos.y && c.pos.y == d.pos.y &&
           a.pos.x < b.pos.x && a.pos.y < d.pos.y;
}

// One shape of the frame in drawing order: a flat rectangle (pixels it
// surely paints and those it may) or anything else (pixels it may touch).
struct Shape {
    Box sure, most;
    ImU32 colour = 0;
    bool is_opaque_rect = false;
    ImDrawIdx* indices = nullptr;  // a rectangle's six
    ImDrawVert* vertices = nullptr;  // its command's, which they index
    bool is_dropped = false;
};

bool is_opaque(ImU32 colour) { return (colour >> IM_COL32_A_SHIFT & 0xFF) == 0xFF; }

std::vector<Shape> shapes_of(ImDrawData& data, const std::array<float, 4>& clear, const FlatInk& ink,
                             const Space& space) {
    std::vector<Shape> shapes;
    shapes.reserve(static_cast<std::size_t>(data.TotalIdxCount / 3 + 1));
    if (clear[3] >= 1.0f) {
        const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(clear[0], clear[1], clear[2], clear[3]));
        shapes.push_back({space.frame, space.frame, colour, true, nullptr, nullptr, false});
    }
    for (ImDrawList* list : data.CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                shapes.push_back({{}, space.frame});
                continue;
            }
            const Box scissor = scissor_box(cmd.ClipRect, data, space);
            if (scissor.is_empty()) continue;
            ImDrawIdx* ix = list->IdxBuffer.Data + cmd.IdxOffset;
            ImDrawVert* vx = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned int i = 0; i + 2 < cmd.ElemCount;) {
                if (cmd.TextureId == ink.texture && i + 5 < cmd.ElemCount && is_flat_rect(ix + i, vx, ink)) {
                    const ImDrawVert &a = vx[ix[i]], &c = vx[ix[i + 2]];
                    const auto pixels = [&](Reach reach) {
                        return cut(rect_pixels(space.x(a.pos.x), space.y(a.pos.y), space.x(c.pos.x),
                                               space.y(c.pos.y), reach),
                                   scissor);
                    };
                    shapes.push_back(
                        {pixels(Reach::Sure), pixels(Reach::Maybe), a.col, is_opaque(a.col), ix + i, vx, false});
                    i += 6;
                    continue;
                }
                shapes.push_back({{}, cut(reach_of(vx[ix[i]], vx[ix[i + 1]], vx[ix[i + 2]], space), scissor)});
                i += 3;
            }
        }
    return shapes;
}

// What of `shapes[at]` needs painting: nothing when its pixels already show
// its colour (an opaque rectangle of that colour holds them, and nothing
// touched them since), the box of the pixels touched since when that is
// less, else all of it (none).
std::optional<Box> still_to_paint(const std::vector<Shape>& shapes, std::size_t at) {
    const Shape& fill = shapes[at];
    Box touched{fill.most.x1, fill.most.y1, fill.most.x0, fill.most.y0};
    std::size_t touches = 0;
    for (std::size_t k = at; k-- > 0;) {
        const Shape& below = shapes[k];
        if (below.is_dropped || !meets(below.most, fill.most)) continue;
        if (below.is_opaque_rect && below.colour == fill.colour && holds(below.sure, fill.most)) {
            if (touches == 0) return Box{};
            // A box of its own only for a fill whose pixels are certain.
            if (fill.sure.x0 != fill.most.x0 || fill.sure.y0 != fill.most.y0 || fill.sure.x1 != fill.most.x1 ||
                fill.sure.y1 != fill.most.y1)
                return std::nullopt;
            if (holds(touched, fill.most)) return std::nullopt;  // nothing to spare
            return touched;
        }
        if (++touches > kMostTouches) return std::nullopt;
        const Box in = cut(below.most, fill.most);
        touched = {std::min(touched.x0, in.x0), std::min(touched.y0, in.y0), std::max(touched.x1, in.x1),
                   std::max(touched.y1, in.y1)};
    }
    return std::nullopt;
}

// Moves a rectangle's corners to the edges of `box`.
void shrink_to(Shape& fill, const Box& box, const Space& space) {
    const float left = space.origin.x + static_cast<float>(box.x0) / space.scale.x;
    const float right = space.origin.x + static_cast<float>(box.x1) / space.scale.x;
    const float top = space.origin.y + static_cast<float>(box.y0) / space.scale.y;
    const float bottom = space.origin.y + static_cast<float>(box.y1) / space.scale.y;
    ImDrawVert* v = fill.vertices;
    const ImDrawIdx* ix = fill.indices;
    v[ix[0]].pos = ImVec2(left, top);
    v[ix[1]].pos = ImVec2(right, top);
    v[ix[2]].pos = ImVec2(right, bottom);
    v[ix[5]].pos = ImVec2(left, bottom);
    fill.sure = fill.most = box;
}

} // namespace

std::size_t drop_hidden_fills(ImDrawData& data, const std::array<float, 4>& clear, const FlatInk& ink, int width,
                              int height) {
    const Space space{data.DisplayPos, data.FramebufferScale, {0, 0, width, height}};
    std::vector<Shape> shapes = shapes_of(data, clear, ink, space);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        Shape& fill = shapes[i];
        if (!fill.indices || !fill.is_opaque_rect || fill.most.area() < kLeastFillPixels) continue;
        const std::optional<Box> rest = still_to_paint(shapes, i);
        if (!rest) continue;
        if (rest->is_empty()) {
            std::fill(fill.indices, fill.indices + 6, fill.indices[0]);  // no area: nothing painted
            fill.is_dropped = true;
        } else {
            shrink_to(fill, *rest, space);
        }
        ++dropped;
    }
    return dropped;
}

} // namespace qov::ui

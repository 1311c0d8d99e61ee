// ui/src/damage_pass.cpp
#include "ui/src/damage_pass.hpp"

#include <algorithm>
#include <cmath>

namespace qov::ui {
namespace {

// Rectangles that are apart or only touch give a width or height clamped to 0, so callers test
// is_empty(); x and y mean nothing then.
PixelRect overlap(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The bounding box, which can take in pixels of neither rectangle. Both must be non-empty: a
// default one at 0,0 would stretch the result to the origin.
PixelRect join(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

// A clip the renderer turns into exactly these pixels (a quarter pixel
// inside each edge, so its truncations land on them).
ImVec4 clip_of(const PixelRect& p, const ImDrawData& data, int height) {
    if (p.is_empty()) return ImVec4(0, 0, 0, 0);
    const ImVec2 o = data.DisplayPos, s = data.FramebufferScale;
    // With x = 10 and w = 5 the clip runs from 10.25 to 15.5: scissor_of truncates the start to 10
    // and the width 5.25 to 5. Without the margins, rounding in the division by the scale could
    // lose a pixel.
    const float min_x = static_cast<float>(p.x) + 0.25f, max_x = min_x + static_cast<float>(p.w) + 0.25f;
    const float max_y = static_cast<float>(height - p.y) - 0.25f, min_y = max_y - static_cast<float>(p.h) - 0.25f;
    return ImVec4(o.x + min_x / s.x, o.y + min_y / s.y, o.x + max_x / s.x, o.y + max_y / s.y);
}

} // namespace

PixelRect scissor_of(const ImVec4& clip, const ImDrawData& data, int height) {
    const ImVec2 o = data.DisplayPos, s = data.FramebufferScale;
    const ImVec2 min((clip.x - o.x) * s.x, (clip.y - o.y) * s.y), max((clip.z - o.x) * s.x, (clip.w - o.y) * s.y);
    if (max.x <= min.x || max.y <= min.y) return {};
    // The size is truncated from the difference, not from the far edge: 10.6 to 20.4 gives x = 10
    // and w = 9. Nothing is clamped to the framebuffer here.
    return {static_cast<int>(min.x), static_cast<int>(static_cast<float>(height) - max.y),
            static_cast<int>(max.x - min.x), static_cast<int>(max.y - min.y)};
}

PixelRect pixels_of(const ImVec4& rect, const ImDrawData& data, int width, int height) {
    const ImVec2 scale = data.FramebufferScale;
    const ImVec2 origin = data.DisplayPos;
    // Clamped while still a float, since converting a float beyond int's range is undefined.
    const auto pixel = [](float v, int limit) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(limit))); };
    // Rounded outwards, so a partly covered pixel counts: 10.2 to 20.1 becomes 10 to 21.
    const int x0 = pixel(std::floor((rect.x - origin.x) * scale.x), width);
    const int y0 = pixel(std::floor((rect.y - origin.y) * scale.y), height);
    const int x1 = pixel(std::ceil((rect.z - origin.x) * scale.x), width);
    const int y1 = pixel(std::ceil((rect.w - origin.y) * scale.y), height);
    if (x1 <= x0 || y1 <= y0) return {};
    // Flipped to count from the bottom: rows 10 to 30 from the top of a height of 100 give y = 70,
    // h = 20.
    return {x0, height - y1, x1 - x0, y1 - y0};
}

std::vector<PixelRect> disjoint_rects(std::vector<PixelRect> rects) {
    std::erase_if(rects, [](const PixelRect& r) { return r.is_empty(); });
    for (bool joined = true; joined;) {
        joined = false;
        // Each join starts the search again. With spans 0–10, 20–30 and 5–25 in the same rows, the
        // first passes over the second, joins the third to 0–25, and only then meets the second.
        // Every join removes one rectangle, so the loop ends.
        for (std::size_t a = 0; a < rects.size() && !joined; ++a)
            for (std::size_t b = a + 1; b < rects.size(); ++b) {
                if (overlap(rects[a], rects[b]).is_empty()) continue;
                rects[a] = join(rects[a], rects[b]);
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b));
                joined = true;  // the grown one may now meet one passed over
                break;
            }
    }
    return rects;
}

namespace {

// Whether a triangle may touch a cut: its box in pixels, a pixel wider each
// way, meets the cut (from the bottom, as GL counts).
bool may_touch(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const PixelRect& cut,
               const ImDrawData& data, int height) {
    const ImVec2 o = data.DisplayPos, s = data.FramebufferScale;
    const float x0 = (std::min({a.pos.x, b.pos.x, c.pos.x}) - o.x) * s.x - 1;
    const float x1 = (std::max({a.pos.x, b.pos.x, c.pos.x}) - o.x) * s.x + 1;
    // The flip swaps the ends: the largest display y becomes the lower edge.
    const float y0 = static_cast<float>(height) - ((std::max({a.pos.y, b.pos.y, c.pos.y}) - o.y) * s.y + 1);
    const float y1 = static_cast<float>(height) - ((std::min({a.pos.y, b.pos.y, c.pos.y}) - o.y) * s.y - 1);
    return x1 > static_cast<float>(cut.x) && x0 < static_cast<float>(cut.x + cut.w) && y1 > static_cast<float>(cut.y) &&
           y0 < static_cast<float>(cut.y + cut.h);
}

} // namespace

// `data` is held by reference and its lists are matched by position when they are restored, so it
// must outlive this object with its lists in the same order.
CutToRects::CutToRects(ImDrawData& data, const std::vector<PixelRect>& cuts, int height) : data_(data) {
    own_.resize(static_cast<std::size_t>(data.CmdLists.Size));
    own_indices_.resize(static_cast<std::size_t>(data.CmdLists.Size));
    for (int i = 0; i < data.CmdLists.Size; ++i) {
        ImDrawList& list = *data.CmdLists[i];
        ImVector<ImDrawCmd>& own = own_[static_cast<std::size_t>(i)];
        own_indices_[static_cast<std::size_t>(i)] = list.IdxBuffer.Size;
        // The swap leaves the list an empty command buffer to refill, while the loops below read
        // the originals from `own`.
        own.swap(list.CmdBuffer);
        list.CmdBuffer.reserve(own.Size);
        // A command that meets several cuts draws in each only its triangles
        // that may touch it, as indices of their own after the list's: the
        // driver would otherwise set up all of them once per cut.
        int extra = 0;
        for (const ImDrawCmd& cmd : own) {
            if (cmd.UserCallback != nullptr) continue;
            const PixelRect scissor = scissor_of(cmd.ClipRect, data, height);
            int met = 0;
            for (const PixelRect& cut : cuts) met += !overlap(scissor, cut).is_empty();
            // An upper bound, as if every cut took every triangle: 300 indices meeting 3 cuts
            // reserve 900.
            if (met > 1) extra += static_cast<int>(cmd.ElemCount) * met;
        }
        list.IdxBuffer.reserve(list.IdxBuffer.Size + extra);
        for (const ImDrawCmd& cmd : own) {
            if (cmd.UserCallback != nullptr) {  // changes the renderer's state: once
                list.CmdBuffer.push_back(cmd);
                continue;
            }
            const PixelRect scissor = scissor_of(cmd.ClipRect, data, height);
            int met = 0;
            // Counted as in the first loop, so the reservation holds. A command meeting a single
            // cut keeps its own index range and only gets a new clip.
            for (const PixelRect& cut : cuts) met += !overlap(scissor, cut).is_empty();
            for (const PixelRect& cut : cuts) {
                const PixelRect inside = overlap(scissor, cut);
                if (inside.is_empty()) continue;
                ImDrawCmd clipped = cmd;
                clipped.ClipRect = clip_of(inside, data, height);
                if (met > 1) {
                    const ImDrawVert* vx = list.VtxBuffer.Data + cmd.VtxOffset;
                    const unsigned int first = static_cast<unsigned int>(list.IdxBuffer.Size);
                    for (unsigned int k = 0; k + 2 < cmd.ElemCount; k += 3) {
                        const ImDrawIdx* ix = list.IdxBuffer.Data + cmd.IdxOffset + k;
                        if (!may_touch(vx[ix[0]], vx[ix[1]], vx[ix[2]], inside, data, height)) continue;
                        // Copied out first because `ix` points into the very buffer being appended
                        // to. The values stay relative to the command's VtxOffset, which the copy
                        // keeps.
                        const ImDrawIdx a = ix[0], b = ix[1], c = ix[2];
                        list.IdxBuffer.push_back(a);
                        list.IdxBuffer.push_back(b);
                        list.IdxBuffer.push_back(c);
                    }
                    clipped.IdxOffset = first;
                    clipped.ElemCount = static_cast<unsigned int>(list.IdxBuffer.Size) - first;
                    // The clip met the cut but no triangle came near it.
                    if (clipped.ElemCount == 0) continue;
                }
                // Copies follow the original command order, and the cuts are disjoint, so each
                // pixel still blends its shapes in the same order.
                list.CmdBuffer.push_back(clipped);
            }
        }
    }
}

CutToRects::~CutToRects() {
    for (int i = 0; i < data_.CmdLists.Size; ++i) {
        ImDrawList& list = *data_.CmdLists[i];
        list.CmdBuffer.swap(own_[static_cast<std::size_t>(i)]);
        // The list's own indices were never moved from the front, so cutting back to the old count
        // drops just the appended ones.
        list.IdxBuffer.resize(own_indices_[static_cast<std::size_t>(i)]);
    }
}

} // namespace qov::ui

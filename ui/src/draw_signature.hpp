// ui/src/draw_signature.hpp
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "imgui.h"

namespace qov::ui {

// What of a frame must be painted again: nothing, a few rectangles (in the
// display's coordinates, x0 y0 x1 y1), or everything.
struct Damage {
    bool everything = false;
    std::vector<ImVec4> rects;
    bool is_empty() const { return !everything && rects.empty(); }
};

// Everything that decides the pixels of a rendered frame: each draw
// command's texture and clip, and the triangles it draws, in drawing order,
// with the display, its scale and the clear colour. Comparing two frames
// tells where their pixels can differ: where a command came or went, and
// within a command kept, the run of triangles between the ones both frames
// start and end it with. Everything else is drawn by the same triangles in
// the same order, so a software renderer need only repaint the rest (a
// blinking caret, a spinner).
class DrawSignature {
public:
    // Replaces the signature with that of `data`; returns what changed.
    Damage update(const ImDrawData& data, const std::array<float, 4>& clear_colour);
    // The next update damages everything (the window lost its pixels).
    void invalidate() { is_valid_ = false; }

    struct Triangle {
        std::uint64_t hash = 0;
        ImVec4 box;  // what it covers, within its command's clip
    };
    struct Command {
        std::uint64_t key = 0;  // texture, clip and callback
        std::size_t first = 0, count = 0;  // its triangles
    };
    struct Frame {
        std::vector<Triangle> triangles;
        std::vector<Command> commands;
    };

private:
    bool is_valid_ = false;
    std::array<float, 4> clear_{};
    ImVec2 display_pos_, display_size_, scale_;
    Frame shown_, next_;
};

} // namespace qov::ui

// ui/src/draw_signature.hpp
#pragma once
#include <array>
#include <vector>

#include "imgui.h"

namespace qov::ui {

// Everything that decides the pixels of a rendered frame, byte for byte:
// vertices, indices and commands of every draw list, the display and its
// scale, and the clear colour. Two frames with equal signatures look the
// same, so the second need not be rendered (on a software renderer the
// render and swap are most of a frame's cost).
class DrawSignature {
public:
    // Replaces the signature with that of `data`; returns whether it changed.
    bool update(const ImDrawData& data, const std::array<float, 4>& clear_colour);
    // The next update counts as a change (the window lost its pixels).
    void invalidate() { bytes_.clear(); }

private:
    std::vector<unsigned char> bytes_, next_;
};

} // namespace qov::ui

// ui/src/partial_present.hpp
#pragma once

struct GLFWwindow;

namespace qov::ui {

// Puts rectangles of the window's back buffer on screen without a swap
// (the back buffer keeps its pixels), where the window system offers it.
class PartialPresent {
public:
    explicit PartialPresent(GLFWwindow* window);
    bool is_available() const { return copy_ != nullptr; }
    // Whether the driver renders on the CPU, where a swap is a copy too and
    // every pixel painted costs.
    bool renders_in_software() const { return software_; }
    // Pixels from the bottom left, as GL counts them.
    void show(int x, int y, int width, int height) const;

private:
    void* copy_ = nullptr;  // glXCopySubBufferMESA
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    bool software_ = false;
};

} // namespace qov::ui

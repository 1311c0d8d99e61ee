// ui/src/cell_metrics.cpp
#include "ui/src/cell_metrics.hpp"

namespace qov::ui {

// Measures one "M" at the frame's monospace text size and returns that size with the extent.
CellMetrics cell_metrics(Frame& frame) {
    const float size = frame.text_size(TextStyle::Monospace);
    const ImVec2 m = frame.text_extent(FontFamily::Monospace, size, "M");
    return CellMetrics{size, m.x, m.y};
}

} // namespace qov::ui

// ui/src/cell_metrics.hpp
#pragma once
#include "ui/src/ui.hpp"

namespace qov::ui {

// One terminal cell in points at the current text size: the advance of "M"
// and the monospace row height. Terminal grids and block output both lay
// text out by it, so they agree on how many columns fit.
struct CellMetrics {
    float font_size = 14;
    float width = 8.4f;
    float height = 16;
};

CellMetrics cell_metrics(Frame& frame);

} // namespace qov::ui

// app/src/app/tab_colours.hpp
#pragma once
#include <array>

#include "app/src/pane/pane.hpp"

namespace qov::app {

// The six tab colours of each theme, in menu order (TAB_COLORS): the session
// menu's swatches, and a tab configuration's `color` 0 to 5.
inline const std::array<pane::Rgba, 6>& tab_colours(bool light) {
    static const std::array<pane::Rgba, 6> kLight{{{74, 76, 82}, {179, 36, 47}, {125, 88, 0}, {18, 87, 201}, {15, 107, 100}, {123, 59, 168}}};
    static const std::array<pane::Rgba, 6> kDark{{{200, 200, 200}, {204, 80, 80}, {204, 150, 56}, {70, 128, 208}, {69, 200, 160}, {160, 85, 204}}};
    return light ? kLight : kDark;
}

} // namespace qov::app

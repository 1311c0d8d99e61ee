// ui/src/window_icon.hpp
#pragma once
#include <vector>

namespace qov::ui {

// 8-bit RGBA pixels, row by row from the top.
struct IconImage {
    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
};

// The program's icon, decoded from the PNG built into the program; a
// picture that cannot be decoded gives one transparent pixel.
IconImage window_icon();

} // namespace qov::ui

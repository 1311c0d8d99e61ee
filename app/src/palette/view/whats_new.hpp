// app/src/palette/view/whats_new.hpp
#pragma once

#include "ui/src/ui.hpp"

namespace qov::palette::view {

// The release notes at the window's right edge, below the title bar, while
// `open` is set; Escape or its close button clears it.
void show_whats_new(ui::Frame& f, bool& open);

} // namespace qov::palette::view

// app/src/widgets/option_chip.hpp
#pragma once
#include <string_view>

#include "ui/src/ui.hpp"

namespace qov::widgets {

// One choice of the spawn-request card: a label and a small framed badge
// beside it (such as a harness and its kind). Drawn at the cursor as one
// item; true when clicked this frame. UI thread.
bool draw_option_chip(ui::Frame& f, std::string_view id, std::string_view label, std::string_view badge,
                      bool selected);

} // namespace qov::widgets

// ui/src/primary_selection.hpp
#pragma once
#include <string>

namespace qov::ui {

// The X PRIMARY selection: the text last selected with the mouse in any
// program, which a middle click pastes. Main thread, after the window opened.
void own_primary_selection(const std::string& text);
std::string read_primary_selection();  // empty when nobody holds it

} // namespace qov::ui

// app/src/palette/view/palette_view.hpp
#pragma once
#include <optional>

#include "app/src/palette/palette_filter.hpp"
#include "app/src/palette/palette_state.hpp"
#include "ui/src/ui.hpp"

namespace qov::palette::view {

// The command palette window near the top of the window.

inline constexpr float kPaletteWidth = 556;
inline constexpr float kPaletteTop = 82;

// While open, one step a frame: a backdrop click or Escape closes it, Up and
// Down move the selection, Enter (with results) or a clicked row picks and
// closes; a click wins over Enter in the same frame.
std::optional<palette::PaletteChoice> draw_palette(ui::Frame& f, palette::PaletteState& state);

} // namespace qov::palette::view

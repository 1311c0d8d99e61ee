// app/src/app/frame/palette_view.hpp
#pragma once
#include <optional>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/palette/palette_filter.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The command palette window near the top of the window.

inline constexpr float kPaletteWidth = 556;
inline constexpr float kPaletteTop = 82;

// While open, one step a frame: the conversation rows and the scanned files
// are refreshed, a backdrop click or Escape closes it, Up and Down move the
// selection, Enter (with results) or a clicked row picks and closes; a click
// wins over Enter in the same frame.
std::optional<palette::PaletteChoice> draw_palette(ui::Frame& f, App& app);

// Carries a pick out: a command through run_command, a conversation in a
// tab, a Drive object in the tools panel, a file in the review editor.
void apply_palette_choice(App& app, const palette::PaletteChoice& choice);

} // namespace qov::app

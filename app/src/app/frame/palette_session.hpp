// app/src/app/frame/palette_session.hpp
#pragma once
#include "app/src/app/frame/app_state.hpp"
#include "app/src/palette/palette_filter.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The command palette carried into the window. UI thread.

// While open: refreshes the conversation rows, draws the palette and
// carries out its pick.
void run_palette(App& app, ui::Frame& f);

// Carries a pick out: a command through run_command, a conversation in a
// tab, a Drive object in the tools panel, a file in the review editor.
void apply_palette_choice(App& app, const palette::PaletteChoice& choice);

} // namespace qov::app

// app/src/pane/view/harness_belt.hpp
#pragma once
#include "app/src/pane/interactive.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

struct BeltClicks {
    bool voice = false, explorer = false, changes = false, compose = false;
};

// The strip under an agent tool's screen: the tool's badge and name, then
// voice (when enabled in the settings), file explorer, view changes and
// compose.
BeltClicks draw_belt(ui::Frame& f, const pane::InteractiveRun& run, pane::HarnessKind harness, const ui::Rect& rect,
                     bool voice_enabled);
// The same belt from the two states it shows.
BeltClicks draw_belt(ui::Frame& f, bool listening, bool composer_open, pane::HarnessKind harness,
                     const ui::Rect& rect, bool voice_enabled);

// "Listening…" with a pulsing disc, centred in the grid area.
void listening_indicator(ui::Frame& f, ImDrawList& d, const ui::Rect& rect, double time);

} // namespace qov::pane::view

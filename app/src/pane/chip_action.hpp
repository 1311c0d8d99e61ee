// app/src/pane/chip_action.hpp
#pragma once
#include "app/src/pane/pane.hpp"
#include "app/src/chips/chip_bar.hpp"
#include "app/src/pane/frame_context.hpp"

namespace qov::pane {

// Carries out what the pane's chip bar asked for, in the frame it asked:
// a command runs as an ordinary block; a Node version is remembered for the
// pane's commands and its next detection; the review page is asked for.
void apply_chip_bar_action(Pane& pane, const chips::ChipBarAction& action, FrameContext& ctx);

} // namespace qov::pane
